#pragma once
// What --port means where it names a port the system's own way (COMn, on Linux a device path as
// well): each system's rules and help texts in its platform's file (flash_port_option_posix.cpp,
// flash_port_option_win32.cpp). usb:SERIAL and at:LOCATION are the same everywhere and read by
// the option parser itself.

#include <string>

#include "cli/flash_options.h"

// Sets options.strPort, strDevicePath and nPort from strPort; false with strError
// ("invalid port '...' (what is allowed)") when the system has no such port name.
bool ParseSystemPort(const std::string& strPort, CFlashOptions& options, std::string& strError);

// The help's lines for --port PORT, each ending in "\n".
const char* PortOptionHelp();
// What the help says more of --list-ports on this system ("" where nothing).
const char* ListPortsOptionHelp();
