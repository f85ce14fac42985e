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
    // Where the adapter is plugged in, whatever it is: the socket stays when adapters are swapped,
    // and tells apart adapters without a serial number or sharing one. Linux: the USB path of the
    // device, "1-1.4.2" (bus 1, ports 1, 4, 2), with the interface, "1-1.4.2:1.1", for each port of
    // an adapter that has several; Windows: the device's location path, as Device Manager shows
    // it, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)", with "#USBMI(n)" for one function of a
    // composite adapter.
    std::string strLocation;
    std::string strLocationLink;  // Linux: udev's link by that place, "/dev/serial/by-path/..."
    std::string strLocationInfo;  // Windows: the hub and port, "Port_#0002.Hub_#0004"
    // Linux: the variable that named this port's device (TARNWICK_COMn), when one did.
    std::string strPinnedBy;
    // False for a device a variable names that is not there: listed, so that it is not taken
    // for a port that vanished without a word.
    bool bPresent = true;
};

// What a variable made of a port: "COM1: /dev/ttyUSB0 (set by TARNWICK_COM1)"; the name and the
// device alone for a port no variable named.
constexpr const char* kPinnedByText = " (set by ";
std::string PinnedPortText(const CPortRecord& record);

// One line for people (UTF-8): "COM4: USB Serial Port (COM4) — FTDI, serial A50285BI",
// "COM2: /dev/ttyUSB0 — FTDI FT232R USB UART, serial A50285BI", "/dev/ttyS0"; a device that is
// not there "COM9: /dev/ttyUSB7 (set by TARNWICK_COM9) — not present". The name, then the
// friendly name (else the device, unless it is the name), then the adapter's maker and product
// (the product left out where the friendly name already says it), its serial number and where it
// is plugged in ("at 1-1.4.2").
std::string DescribePortRecord(const CPortRecord& record);

// The adapter part of that line alone: "FTDI FT232R USB UART, serial A50285BI" ("serial S" alone
// for an adapter known by nothing else); empty for a port without an adapter's names.
std::string DescribeAdapter(const CPortRecord& record);

// The line for a COM port this computer does not have: "COM4: no such port on this computer".
std::string AbsentPortText(const std::string& strName);

// An adapter looked for among the ports present, as --port names it: usb:SERIAL or at:LOCATION.
enum class PortQueryKind { None, UsbSerial, Location };
struct CPortQuery {
    PortQueryKind eKind = PortQueryKind::None;
    std::string strValue;  // the serial number, or the place
    bool Empty() const { return eKind == PortQueryKind::None; }
};

// The records the query finds (FindPortsBySerial or FindPortsByLocation); none for an empty one.
std::vector<CPortRecord> FindPorts(const std::vector<CPortRecord>& vecRecords, const CPortQuery& query);

// The records whose adapter has this USB serial number. Letter case is ignored: Windows keeps
// serial numbers in upper case in its device instance IDs.
std::vector<CPortRecord> FindPortsBySerial(const std::vector<CPortRecord>& vecRecords, const std::string& strSerial);

// The records of the adapters plugged in at strLocation: its location (any letter case), Windows'
// hub-and-port text or udev's by-path link for it; or, named by the whole adapter's place, each
// port of an adapter that has several ("1-1.4.2" finds "1-1.4.2:1.0" and "1-1.4.2:1.1").
std::vector<CPortRecord> FindPortsByLocation(const std::vector<CPortRecord>& vecRecords, const std::string& strLocation);

// Every serial port present on this computer, read afresh at each call; in the order of their
// numbers. Blocks for the time the system takes to answer (a few milliseconds); any thread.
std::vector<CPortRecord> ListPortRecords();
// The record of the port a run opened (strDevice: its device path, or on Windows its COM name as
// well), read afresh like the list; the adapter's names and place empty where none is known.
CPortRecord PortRecordOf(const std::string& strDevice);
// The same for people: on Linux a port that is one of COM1..COM9 to this program is named so
// (TARNWICK_COMn or its place in the list); on Windows the same list.
std::vector<CPortRecord> ListPortsForDisplay();
