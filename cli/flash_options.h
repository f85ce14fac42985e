#pragma once
// The command line of tarnwick-flash: what to flash, where, and how to report it.

#include <string>
#include <vector>

enum class FlashOutput { Text, Quiet, Json };

// How a station sees the next board: None flashes one board and ends; Plug waits for the port
// to appear and, after the board, to go away; Enter asks the operator between boards.
enum class StationMode { None, Plug, Enter };

struct CFlashOptions {
    std::string strPort = "COM1";  // as given: COM1..COM9, or a device path on Linux
    int nPort = 0;                 // index 0..8 the run opens
    std::string strDevicePath;     // the device COMn is made to stand for; empty: the usual mapping
    std::string strBootloader;     // --bootloader FILE; empty: the usual two places
    std::string strFirmware;
    FlashOutput eOutput = FlashOutput::Text;
    std::string strSha256;         // --sha256: the image's digest, lower case; empty: any image
    std::string strLog;            // --log FILE: one JSON record per board appended there
    double dTimeoutSeconds = 0;    // --timeout: a board still going after this is cancelled; 0: none
    StationMode eStation = StationMode::None;
    std::vector<std::string> vecPorts;  // every --port as given: a station's slots
    bool bListPorts = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Parses the arguments after the program name. False with strError set on anything it cannot
// take: an unknown option, a missing value, no image or two, a port out of COM1..COM9. A second
// --port replaces the first, except with --station, where every port is a slot of its own.
bool ParseFlashOptions(const std::vector<std::string>& vecArgs, CFlashOptions& options, std::string& strError);

// COM1..COM9 (any letter case) to index 0..8, or on Linux a device path (anything with a '/'),
// which is then opened as COM1. False with strError for anything else.
bool ParsePortName(const std::string& strPort, CFlashOptions& options, std::string& strError);

// The --help text.
std::string FlashUsage();
