#pragma once
// Linux: which device COMn stands for, and which adapter that is. The kernel's tty class says
// which ports exist; udev's database names the USB adapter behind a port. Every folder read is a
// parameter, so the whole lookup runs over a fake tree as well as over the real system.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/port_record.h"

struct CDeviceRoots {
    std::filesystem::path m_pathDev {"/dev"};
    std::filesystem::path m_pathSys {"/sys"};
    std::filesystem::path m_pathUdevData {"/run/udev/data"};
};

// The tree every lookup without roots of its own reads: the system's, or, when the environment
// variable TARNWICK_DEVICE_ROOT names a folder, its dev/, sys/ and run/udev/data/ (a recorded or
// made-up tree, so that a station can be tried without its adapters).
CDeviceRoots SystemDeviceRoots();

// The environment variable that names COMn's device (index 0..8): TARNWICK_COM1 ... TARNWICK_COM9.
std::string PortEnvName(int nPort);

// Serial devices present, in a stable order: ttyS ports with a UART behind them, then ttyUSB,
// then ttyACM, each by number.
std::vector<std::string> ListSerialDevices(const CDeviceRoots& roots);

// COMn (index 0..8) as TARNWICK_COMn names it: its name, the device, the variable, and whether the
// device is there (bPresent). False when the variable is not set.
bool PinnedPortRecord(int nPort, CPortRecord& record);

// The device COMn (index 0..8) stands for: TARNWICK_COMn when set, else the n-th device listed.
// Empty when there is none.
std::string ResolveComPort(int nPort, const CDeviceRoots& roots);

// The record of a device by any path to it (a udev link included), named strName: the adapter's
// maker, product and serial number from udev's record, when the port is USB and udev keeps one.
CPortRecord ReadPortRecord(const std::string& strName, const std::string& strDevice, const CDeviceRoots& roots);

// Every serial device present (ListSerialDevices), each named by its path.
std::vector<CPortRecord> ListPortRecords(const CDeviceRoots& roots);
// The same, with the devices that COM1..COM9 stand for named so, in COM order first (a device
// TARNWICK_COMn names that does not exist is listed too, as not present); then the others by
// their paths.
std::vector<CPortRecord> ListPortsForDisplay(const CDeviceRoots& roots);

// One line on COMn for people: "COM1: /dev/ttyUSB0 — FTDI FT232R USB UART, serial A50285BI",
// "COM2: /dev/ttyS0", or why there is no device; "no port selected" for an index outside 0..8.
std::string DescribeComPort(int nPort, const CDeviceRoots& roots);
