#pragma once
// The dash the port lists put between a port and what is known of its adapter, as UTF-8.

#include <string>

inline const std::string kEmDash = "\xE2\x80\x94";
