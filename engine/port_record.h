#pragma once
// What a serial port present on this computer is, the same record on every system: its name, the
// device behind it and the adapter's own names. The platform files fill it (port_list_linux.cpp
// from the kernel and udev, port_list_win32.cpp from SetupAPI); describing and matching records
// is written once, here, and reads nothing of the system.

#include <string>
#include <vector>

struct CPortRecord {
    std::string strName;          // how people name it: "COM4"; on Linux "COM2" or "/dev/ttyUSB0"
    std::string strPath;          // what is opened: "\\.\COM4", "/dev/ttyUSB0"
    std::string strDevice;        // the system's device behind it: "\Device\VCP0", "/dev/ttyUSB0"
    std::string strFriendlyName;  // Windows: the name Device Manager shows, "USB Serial Port (COM4)"
    std::string strMaker;         // the adapter's maker, "FTDI"
    std::string strProduct;       // the adapter's product, "FT232R USB UART"
    std::string strSerial;        // the adapter's USB serial number, "A50285BI"
};

// One line for people (UTF-8): "COM4: USB Serial Port (COM4) — FTDI, serial A50285BI",
// "COM2: /dev/ttyUSB0 — FTDI FT232R USB UART, serial A50285BI", "/dev/ttyS0". The name, then the
// friendly name (else the device, unless it is the name), then the adapter's maker and product
// (the product left out where the friendly name already says it) and its serial number.
std::string DescribePortRecord(const CPortRecord& record);

// The adapter part of that line alone: "FTDI FT232R USB UART, serial A50285BI" ("serial S" alone
// for an adapter known by nothing else); empty for a port without an adapter's names.
std::string DescribeAdapter(const CPortRecord& record);

// The line for a COM port this computer does not have: "COM4: no such port on this computer".
std::string AbsentPortText(const std::string& strName);

// The records whose adapter has this USB serial number. Letter case is ignored: Windows keeps
// serial numbers in upper case in its device instance IDs.
std::vector<CPortRecord> FindPortsBySerial(const std::vector<CPortRecord>& vecRecords, const std::string& strSerial);

// Every serial port present on this computer, read afresh at each call; in the order of their
// numbers. Blocks for the time the system takes to answer (a few milliseconds); any thread.
std::vector<CPortRecord> ListPortRecords();
// The same for people: on Linux a port that is one of COM1..COM9 to this program is named so
// (TARNWICK_COMn or its place in the list); on Windows the same list.
std::vector<CPortRecord> ListPortsForDisplay();
