#pragma once
// Windows: what SetupAPI and the DOS device names say of the COM ports, as plain data, and how
// that becomes the port records. port_list_win32.cpp reads the data from the system; this part
// reads nothing, so that it runs over recorded device data anywhere (the tests run it on Linux
// too: Wine has no adapters to show).

#include <string>
#include <vector>

#include "engine/port_record.h"

// One device of the Ports class (GUID_DEVCLASS_PORTS) present, as SetupAPI gives it (UTF-8).
struct CSetupApiPort {
    std::string strPortName;       // "PortName" of its device registry key: "COM4" (or "LPT1")
    std::string strFriendlyName;   // SPDRP_FRIENDLYNAME: "USB Serial Port (COM4)"
    std::string strDeviceDesc;     // SPDRP_DEVICEDESC: "USB Serial Port"
    std::string strMfg;            // SPDRP_MFG: "FTDI"
    std::string strInstanceId;     // its device instance ID: "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
    std::string strParentId;       // its parent's: "USB\VID_0403&PID_6001\A50285BI"
    // CM_DRP_LOCATION_PATHS (the first) and CM_DRP_LOCATION_INFORMATION of the port and of its
    // parent: "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)", "Port_#0002.Hub_#0004". A port
    // made by its maker's bus driver (FTDIBUS) has them only on its parent, the USB device.
    // (Initialised, so that a record written without them is whole.)
    std::string strLocationPath {};
    std::string strLocationInfo {};
    std::string strParentLocationPath {};
    std::string strParentLocationInfo {};
};

// A DOS device name of a COM port and what it links to (QueryDosDevice): "COM4", "\Device\VCP0".
struct CDosDevice {
    std::string strName;
    std::string strTarget;
};

// The number n of "COMn" for n in 1..256 (any letter case), else 0.
int ComPortNumber(const std::string& strName);
// What opens COMn for every n: "\\.\COM12" (COM10 and above open only so).
std::string ComPortPath(const std::string& strName);

// The USB serial number in a port's device instance ID or its parent's: the last part of the ID
// of the USB device itself ("USB\VID_0403&PID_6001\A50285BI"), reached from the port directly, from
// a function of a composite device ("...&MI_00\..."), or through a bus driver of the adapter's
// maker (FTDIBUS). Empty where Windows made the last part up because the device has no serial
// number (it then holds '&': "5&1A2B3C4D&0&2").
std::string UsbSerialFromInstanceIds(const std::string& strInstanceId, const std::string& strParentId);

// The records of the COM ports, each with its place (the port's own location, else its parent's):
// every SetupAPI port whose PortName is COM1..COM256, and every
// DOS COM name SetupAPI does not list (a port without Plug and Play records, Wine's ports), by
// number. The device is the DOS name's target.
std::vector<CPortRecord> WindowsPortRecords(const std::vector<CSetupApiPort>& vecSetupApi,
                                            const std::vector<CDosDevice>& vecDosDevices);
