#pragma once
// The command line of tarnwick-flash: what to flash, where, and how to report it.

#include <string>
#include <vector>

enum class FlashOutput { Text, Quiet, Json };

struct CFlashOptions {
    std::string strPort = "COM1";  // as given: COMn, a device path on Linux, usb:SERIAL
    int nPort = 0;                 // index 0..8 the run opens when no device path is set
    std::string strDevicePath;     // the device to open; empty: the usual COM1..COM9 mapping
    std::string strUsbSerial;      // usb:SERIAL: the adapter to find before the run
    std::string strBootloader;     // --bootloader FILE; empty: the usual two places
    std::string strFirmware;
    FlashOutput eOutput = FlashOutput::Text;
    bool bListPorts = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Parses the arguments after the program name. False with strError set on anything it cannot
// take: an unknown option, a missing value, no image or two, a port name it does not know.
bool ParseFlashOptions(const std::vector<std::string>& vecArgs, CFlashOptions& options, std::string& strError);

// A --port value: usb:SERIAL (the adapter with that USB serial number, looked up before the run);
// on Windows COM1..COM256 (any letter case), opened as \\.\COMn; on Linux COM1..COM9 with the
// dialog's mapping, or a device path (anything with a '/'). False with strError for anything else.
bool ParsePortName(const std::string& strPort, CFlashOptions& options, std::string& strError);

// The --help text.
std::string FlashUsage();
