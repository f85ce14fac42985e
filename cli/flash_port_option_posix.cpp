// --port on Linux: COM1 to COM9, or a device path.
#include "cli/flash_port_option.h"

#include "engine/port_names.h"
#include "engine/setupapi_records.h"  // ComPortNumber

bool ParseSystemPort(const std::string& strPort, CFlashOptions& options, std::string& strError)
{
    // Any slash makes it a device path, taken as given. nPort becomes 0, but the run uses
    // strDevicePath whenever it is non-empty, for the hint text and in NameTheDevice.
    if (strPort.find('/') != std::string::npos) {
        options.strPort = strPort;
        options.strDevicePath = strPort;
        options.nPort = 0;
        return true;
    }
    const int nNumber = ComPortNumber(strPort);
    // Only COM1 to COM SERIAL_PORT_COUNT have an index here; anything else ComPortNumber gives, 0
    // included, is refused.
    if (nNumber < 1 || nNumber > SERIAL_PORT_COUNT) {
        strError = "invalid port '" + strPort +
                   "' (COM1 to COM9, a device path such as /dev/ttyUSB0, usb:SERIAL or at:LOCATION)";
        return false;
    }
    // The name is rebuilt from the number and the device path cleared, so the index decides the
    // device: COM3 gives nPort 2.
    options.strPort = "COM" + std::to_string(nNumber);
    options.strDevicePath.clear();
    options.nPort = nNumber - 1;
    return true;
}

const char* PortOptionHelp()
{
    return "  --port PORT        COM1 to COM9 (default COM1): the device TARNWICK_COMn names, else\n"
           "                     the n-th serial port present; a device path such as /dev/ttyUSB0;\n"
           "                     usb:SERIAL: the USB adapter with that serial number; or\n"
           "                     at:LOCATION: the adapter plugged in there, such as at:1-1.4.2\n"
           "                     (--list-ports shows both)\n";
}

const char* ListPortsOptionHelp()
{
    return "                     (a COM name TARNWICK_COMn pins to a device that is not there:\n"
           "                     listed as not present, in JSON of type \"missing\")\n";
}
