#pragma once
// The command line of tarnwick-flash: what to flash, where, and how to report it.

#include <string>
#include <vector>

#include "station/http_server.h"
#include "station/serial_numbers.h"

enum class FlashOutput { Text, Quiet, Json };

// How a station sees the next board: None flashes one board and ends; Plug waits for the port
// to appear and, after the board, to go away; Enter asks the operator between boards.
enum class StationMode { None, Plug, Enter };

struct CFlashOptions {
    std::string strPort = "COM1";  // as given: COMn, a device path on Linux, usb:SERIAL
    int nPort = 0;                 // index 0..8 the run opens when no device path is set
    std::string strDevicePath;     // the device to open; empty: the usual COM1..COM9 mapping
    std::string strUsbSerial;      // usb:SERIAL: the adapter to find before the run
    std::string strBootloader;     // --bootloader FILE; empty: the usual two places
    std::string strFirmware;
    FlashOutput eOutput = FlashOutput::Text;
    std::string strSha256;         // --sha256: the image's digest, lower case; empty: any image
    std::string strLog;            // --log FILE: one JSON record per board appended there
    double dTimeoutSeconds = 0;    // --timeout: a board still going after this is cancelled; 0: none
    StationMode eStation = StationMode::None;
    std::vector<std::string> vecPorts;  // every --port as given: a station's slots
    bool bHttp = false;            // --http: serve the station's view there
    CHttpEndpoint http;
    std::string strSerialNumber;   // --serial-number START or @FILE, as given
    std::string strSerialAt;       // --serial-at OFFSET, as given
    std::string strSerialFormat;   // --serial-format FORMAT, as given; empty: u32le
    std::string strSerialState;    // --serial-state FILE
    bool bSerial = false;          // --serial-number: a number written into each board's image
    CSerialSettings serial;        // the --serial-* options read: format, offset, START or list, state
    bool bListPorts = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Parses the arguments after the program name. False with strError set on anything it cannot
// take: an unknown option, a missing value, no image or two, a port name it does not know. A
// second --port replaces the first, except with --station, where every port is a slot of its own.
// The --serial-* options are checked together once all are read: --serial-number needs
// --serial-at, and --serial-state in a station; the others need --serial-number; START must fit
// the format (a list is read, and checked, by CSerialNumbers::Open).
bool ParseFlashOptions(const std::vector<std::string>& vecArgs, CFlashOptions& options, std::string& strError);

// A --port value: usb:SERIAL (the adapter with that USB serial number, looked up before the run);
// on Windows COM1..COM256 (any letter case), opened as \\.\COMn; on Linux COM1..COM9 with the
// dialog's mapping, or a device path (anything with a '/'). False with strError for anything else.
bool ParsePortName(const std::string& strPort, CFlashOptions& options, std::string& strError);

// The --help text.
std::string FlashUsage();
