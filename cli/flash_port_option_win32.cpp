// --port on Windows: COM1 to COM256, the system's own names.
#include "cli/flash_port_option.h"

#include "engine/port_names.h"
#include "engine/setupapi_records.h"

bool ParseSystemPort(const std::string& strPort, CFlashOptions& options, std::string& strError)
{
    const int nNumber = ComPortNumber(strPort);
    // 0 is the only refusal here; there is no upper bound against SERIAL_PORT_COUNT.
    if (nNumber == 0) {
        strError = "invalid port '" + strPort + "' (COM1 to COM256, usb:SERIAL or at:LOCATION)";
        return false;
    }
    options.strPort = "COM" + std::to_string(nNumber);
    options.strDevicePath = ComPortPath(options.strPort);
    // A COM number past SERIAL_PORT_COUNT falls back to index 0, and only strDevicePath keeps its
    // number.
    options.nPort = nNumber <= SERIAL_PORT_COUNT ? nNumber - 1 : 0;
    return true;
}

const char* PortOptionHelp()
{
    return "  --port PORT        COM1 to COM256 (default COM1); usb:SERIAL: the USB adapter with\n"
           "                     that serial number; or at:LOCATION: the adapter plugged in there\n"
           "                     (--list-ports shows both)\n";
}

const char* ListPortsOptionHelp()
{
    return "";
}
