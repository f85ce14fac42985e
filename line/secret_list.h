#pragma once
// A secret pool's file (tarnwick-line pool import NAME --format hex:N --secret FILE): one value a
// line, 2N hex digits, blank lines skipped, '\r' before a line end ignored. A refusal names the
// line and what is wrong with it, never what it holds. Plain function: any thread, nothing kept.

#include <string>
#include <vector>

#include "station/serial/serial_format.h"

// The values of strPath, in its order, each as 2N lower-case hex digits, into vecHex. False with
// strError ("path: line N: reason"): a line that is not one value of format, or the same value
// as an earlier line.
bool ReadSecretList(const std::string& strPath, const CSerialFormat& format, std::vector<std::string>& vecHex,
                    std::string& strError);
