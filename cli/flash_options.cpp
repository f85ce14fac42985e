#include "cli/flash_options.h"

#include <cctype>
#include <cstddef>
#include <string_view>

#include "engine/port_names.h"
#include "engine/setupapi_records.h"

namespace {

struct CFlagOption {
    const char* pszName;
    void (*pfnSet)(CFlashOptions&);
    unsigned nOutputMode;  // a bit for each way of printing, which exclude each other
};

struct CTextOption {
    const char* pszName;
    bool (*pfnSet)(const std::string&, CFlashOptions&, std::string&);
};

const CFlagOption s_aFlags[] = {
    {"--quiet", [](CFlashOptions& o) { o.eOutput = FlashOutput::Quiet; }, 1},
    {"--json", [](CFlashOptions& o) { o.eOutput = FlashOutput::Json; }, 2},
    {"--list-ports", [](CFlashOptions& o) { o.bListPorts = true; }, 0},
    {"--help", [](CFlashOptions& o) { o.bHelp = true; }, 0},
    {"--version", [](CFlashOptions& o) { o.bVersion = true; }, 0},
};

const CTextOption s_aTexts[] = {
    {"--port", [](const std::string& s, CFlashOptions& o, std::string& e) { return ParsePortName(s, o, e); }},
    {"--bootloader", [](const std::string& s, CFlashOptions& o, std::string&) {
         o.strBootloader = s;
         return true;
     }},
};

// The option a name stands for: "--port" itself, or "--port=VALUE" (the value returned too).
template <class TOption, std::size_t N>
const TOption* FindOption(const TOption (&aOptions)[N], std::string_view svArg, std::string_view& svValue, bool& bHasValue)
{
    for (const TOption& option : aOptions) {
        const std::string_view svName = option.pszName;
        if (svArg == svName) {
            bHasValue = false;
            return &option;
        }
        if (svArg.size() > svName.size() && svArg.substr(0, svName.size()) == svName && svArg[svName.size()] == '=') {
            svValue = svArg.substr(svName.size() + 1);
            bHasValue = true;
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

bool ParsePortName(const std::string& strPort, CFlashOptions& options, std::string& strError)
{
    options.strUsbSerial.clear();
    if (strPort.size() >= 4 && (strPort.compare(0, 4, "usb:") == 0 || strPort.compare(0, 4, "USB:") == 0)) {
        if (strPort.size() == 4) {
            strError = "invalid port '" + strPort + "' (usb: needs the adapter's serial number, as --list-ports shows it)";
            return false;
        }
        options.strPort = strPort;
        options.strUsbSerial = strPort.substr(4);
        options.strDevicePath.clear();
        options.nPort = 0;
        return true;
    }
#ifdef _WIN32
    const int nNumber = ComPortNumber(strPort);
    if (nNumber == 0) {
        strError = "invalid port '" + strPort + "' (COM1 to COM256, or usb:SERIAL)";
        return false;
    }
    options.strPort = "COM" + std::to_string(nNumber);
    options.strDevicePath = ComPortPath(options.strPort);
    options.nPort = nNumber <= SERIAL_PORT_COUNT ? nNumber - 1 : 0;
    return true;
#else
    if (strPort.find('/') != std::string::npos) {
        options.strPort = strPort;
        options.strDevicePath = strPort;
        options.nPort = 0;
        return true;
    }
    const int nNumber = ComPortNumber(strPort);
    if (nNumber < 1 || nNumber > SERIAL_PORT_COUNT) {
        strError = "invalid port '" + strPort + "' (COM1 to COM9, a device path such as /dev/ttyUSB0, or usb:SERIAL)";
        return false;
    }
    options.strPort = "COM" + std::to_string(nNumber);
    options.strDevicePath.clear();
    options.nPort = nNumber - 1;
    return true;
#endif
}

bool ParseFlashOptions(const std::vector<std::string>& vecArgs, CFlashOptions& options, std::string& strError)
{
    std::vector<std::string> vecImages;
    bool bOptionsEnded = false;
    unsigned nOutputModes = 0;
    for (std::size_t i = 0; i < vecArgs.size(); ++i) {
        const std::string& strArg = vecArgs[i];
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            vecImages.push_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        std::string_view svValue;
        bool bHasValue = false;
        if (const CFlagOption* pFlag = FindOption(s_aFlags, strArg, svValue, bHasValue)) {
            if (bHasValue) {
                strError = std::string("option '") + pFlag->pszName + "' takes no value";
                return false;
            }
            pFlag->pfnSet(options);
            nOutputModes |= pFlag->nOutputMode;
            continue;
        }
        if (const CTextOption* pText = FindOption(s_aTexts, strArg, svValue, bHasValue)) {
            std::string strValue;
            if (bHasValue) {
                strValue = svValue;
            } else if (i + 1 < vecArgs.size()) {
                strValue = vecArgs[++i];
            } else {
                strError = std::string("option '") + pText->pszName + "' needs a value";
                return false;
            }
            if (strValue.empty()) {
                strError = std::string("option '") + pText->pszName + "' needs a value";
                return false;
            }
            if (!pText->pfnSet(strValue, options, strError))
                return false;
            continue;
        }
        strError = "unknown option '" + strArg + "'";
        return false;
    }
    if (nOutputModes == 3) {
        strError = "--quiet and --json exclude each other";
        return false;
    }
    if (options.bHelp || options.bVersion || options.bListPorts)
        return true;
    if (vecImages.empty()) {
        strError = "no firmware image given";
        return false;
    }
    if (vecImages.size() > 1) {
        strError = "one firmware image at a time, not " + std::to_string(vecImages.size());
        return false;
    }
    options.strFirmware = vecImages[0];
    return true;
}

std::string FlashUsage()
{
    return "Usage: tarnwick-flash [--port PORT] [--bootloader FILE] [--quiet | --json] FIRMWARE\n"
           "Flashes the firmware image FIRMWARE (*.spb) into the device on a serial port: polls it,\n"
           "uploads the bootloader, erases the flash and sends the image with XMODEM-1K, printing\n"
           "each step as it is done.\n"
           "\n"
           "Options:\n"
#ifdef _WIN32
           "  --port PORT        COM1 to COM256 (default COM1), or usb:SERIAL: the USB adapter\n"
           "                     with that serial number (--list-ports shows them)\n"
#else
           "  --port PORT        COM1 to COM9 (default COM1): the device TARNWICK_COMn names, else\n"
           "                     the n-th serial port present; a device path such as /dev/ttyUSB0;\n"
           "                     or usb:SERIAL: the USB adapter with that serial number (--list-ports\n"
           "                     shows them)\n"
#endif
           "  --bootloader FILE  the bootloader image (default: kestrobin.sdb in the working\n"
           "                     directory, else beside FIRMWARE)\n"
           "  --quiet            print only the result\n"
           "  --json             print one JSON object per line (status, progress, result)\n"
           "  --list-ports       show every serial port present (name, device, maker, product,\n"
           "                     serial number), and exit; with --json one object per port\n"
           "  --help             show this help, and exit\n"
           "  --version          show the version, and exit\n"
           "\n"
           "Exit status:\n"
           "  0    the device was programmed\n"
           "  1    the transfer failed\n"
           "  2    the run could not start (bad arguments, an image or bootloader missing or a\n"
           "       folder, no such port, a port held by another program, no adapter or more than\n"
           "       one with the serial number of usb:SERIAL); nothing was sent to the device\n"
           "  130  stopped by Ctrl-C (SIGINT); 143 stopped by SIGTERM\n";
}
