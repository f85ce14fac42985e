#pragma once
// The command line of tarnwick-flash: what to flash, where, and how to report it.

#include <string>
#include <vector>

#include "engine/port_record.h"
#include "station/http/http_server.h"
#include "station/values/board_values.h"
#include "station/serial/serial_numbers.h"

enum class FlashOutput { Text, Quiet, Json };

// How a station sees the next board: None flashes one board and ends; Plug waits for the port
// to appear and, after the board, to go away; Enter asks the operator between boards.
enum class StationMode { None, Plug, Enter };

struct CFlashOptions {
    std::string strPort = "COM1";  // as given: COMn, a device path on Linux, usb:SERIAL, at:LOCATION
    std::string strSlotName;       // NAME of --port NAME=PORT: the slot's label; empty: the port is
    int nPort = 0;                 // index 0..8 the run opens when no device path is set
    std::string strDevicePath;     // the device to open; empty: the usual COM1..COM9 mapping
    CPortQuery query;              // usb:SERIAL, at:LOCATION: the adapter to find before the run
    std::string strBootloader;     // --bootloader FILE; empty: the usual two places
    std::string strFirmware;
    FlashOutput eOutput = FlashOutput::Text;
    std::string strSha256;         // --sha256: the image's digest, lower case; empty: any image
    std::string strLog;            // --log FILE: one JSON record per board appended there
    std::string strStationName;    // --station-name: the station in records and on its page; empty: the host name
    std::string strWorkOrder;      // --work-order, --operator: joined to every record and the page; empty: none
    std::string strOperator;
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
    std::string strLineDb;         // --line-db CONNINFO: the line's database; empty: none
    std::vector<CPoolUse> vecPools;  // every --pool NAME@OFFSET, in order (none: records only)
    std::string strOutbox;         // --outbox FILE: the records waiting for the line's database; empty: OutboxPath's
    bool bListPorts = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Parses the arguments after the program name. False with strError set on anything it cannot
// take: an unknown option, a missing value, no image or two, a port name it does not know. A
// second --port replaces the first, except with --station, where every port is a slot of its own.
// The --serial-* options are checked together once all are read: --serial-number needs
// --serial-at, and --serial-state in a station; the others need --serial-number; START must fit
// the format (a list is read, and checked, by CSerialNumbers::Open). --pool needs --line-db and
// --outbox --line-db; a build without the line database (Windows) refuses --line-db.
bool ParseFlashOptions(const std::vector<std::string>& vecArgs, CFlashOptions& options, std::string& strError);

// The option an argument is, as ParseFlashOptions reads it from its tables: its name ("--port"
// for both "--port" and "--port=VALUE"), and whether its value is the next argument. An empty
// name for anything else: an image, "--", an unknown option.
struct CFlashArgOption {
    std::string strName;
    bool bValueNext = false;
};
CFlashArgOption FlashArgOption(const std::string& strArg);

// A --port value: usb:SERIAL (the adapter with that USB serial number, looked up before the run),
// at:LOCATION (the adapter plugged in there, as --list-ports shows it); on Windows COM1..COM256
// (any letter case), opened as \\.\COMn; on Linux COM1..COM9 with the dialog's mapping, or a
// device path (anything with a '/'). Any of them may have a slot's name in front, NAME=PORT.
// False with strError for anything else.
bool ParsePortName(const std::string& strPort, CFlashOptions& options, std::string& strError);

// A --port value's slot name and port: "left=at:1-1.2" is "left" and "at:1-1.2"; without a name
// (nothing before a '=', or what is there is no name: letters, digits, '-', '_', '.') the name is
// empty and the port the whole value.
void SplitSlotName(const std::string& strValue, std::string& strName, std::string& strPort);
// A slot's label in prefixes, JSON and the station's view: its name, else its port as given.
std::string SlotLabel(const std::string& strValue);

// Where the records wait for the line's database: --outbox as given; else beside --log
// (LOG.outbox); else in the state directory (systemd's STATE_DIRECTORY, else XDG_STATE_HOME,
// else ~/.local/state) as tarnwick/outbox.jsonl.
std::string OutboxPath(const CFlashOptions& options);
// A slot's own outbox beside the station's: "BASE.LABEL", the slot's label with anything but
// letters, digits, '-', '_' and '.' made '_'.
std::string SlotOutboxPath(const std::string& strBase, const std::string& strLabel);

// The --help text.
std::string FlashUsage();
