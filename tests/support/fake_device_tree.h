#pragma once
// A fake device tree for the port list: /dev, the kernel's tty class under /sys and udev's
// database, each a folder of the test's own, and udev's record of a real FTDI adapter.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/port_list.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"

// A USB serial adapter of the FTDI kind as udev records it, its names escaped as udev writes them.
inline const char* const kFtdiRecord =
    "S:serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
    "I:5284391\n"
    "E:ID_BUS=usb\n"
    "E:ID_VENDOR=FTDI\n"
    "E:ID_VENDOR_ENC=FTDI\n"
    "E:ID_VENDOR_ID=0403\n"
    "E:ID_MODEL=FT232R_USB_UART\n"
    "E:ID_MODEL_ENC=FT232R\\x20USB\\x20UART\n"
    "E:ID_MODEL_ID=6001\n"
    "E:ID_SERIAL=FTDI_FT232R_USB_UART_A50285BI\n"
    "E:ID_SERIAL_SHORT=A50285BI\n"
    "E:ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd\n"
    "E:ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC\n"
    "G:systemd\n";

// Puts the tty strName under a USB device in the kernel's device tree below sys: the device
// strDevice ("1-1.4.2", its hubs above it), its interface strInterface ("1.0") holding the port
// as a usb-serial driver does (ttyUSBn/tty/NAME) or, with bAcm, as cdc-acm does (tty/NAME), and
// sys/class/tty/NAME linked to it. The tty's folder, for its "dev" file.
inline std::filesystem::path PlaceUsbTty(const std::filesystem::path& sys, const std::string& strName,
                                         const std::string& strDevice, const std::string& strInterface, bool bAcm)
{
    namespace fs = std::filesystem;
    fs::path dir = sys / "devices/pci0000:00/0000:00:14.0" / ("usb" + strDevice.substr(0, strDevice.find('-')));
    // Each hub on the way: "1-1", "1-1.4", then the device "1-1.4.2".
    for (std::size_t n = strDevice.find('-') + 1; n != std::string::npos; n = strDevice.find('.', n + 1))
        dir /= strDevice.substr(0, strDevice.find('.', n + 1));
    dir /= strDevice + ":" + strInterface;
    dir /= bAcm ? fs::path("tty") / strName : fs::path("ttyUSB-" + strName) / "tty" / strName;
    fs::create_directories(dir);
    fs::create_directories(sys / "class/tty");
    fs::create_directory_symlink(dir, sys / "class/tty" / strName);
    return dir;
}

class FakeDeviceTree : public testing::Test {
protected:
    void SetUp() override
    {
        m_roots = {m_root / "dev", m_root / "sys", m_root / "run/udev/data"};
        std::filesystem::create_directories(m_roots.m_pathDev);
        std::filesystem::create_directories(m_roots.m_pathSys / "class/tty");
        std::filesystem::create_directories(m_roots.m_pathUdevData);
    }

    // A device node and its kernel record; the node is a plain file, which is all the listing
    // looks at. strType is the UART type of a ttyS port ("" for none), strNumbers its major:minor.
    void AddTty(const std::string& strName, const std::string& strNumbers, const std::string& strType = "")
    {
        WriteBinaryFile(m_roots.m_pathDev / strName, "");
        const std::filesystem::path dir = m_roots.m_pathSys / "class/tty" / strName;
        std::filesystem::create_directories(dir);
        WriteBinaryFile(dir / "dev", strNumbers + "\n");
        if (!strType.empty())
            WriteBinaryFile(dir / "type", strType + "\n");
    }
    // The same for a port of a USB adapter plugged in at strDevice (see PlaceUsbTty).
    void AddUsbTty(const std::string& strName, const std::string& strNumbers, const std::string& strDevice,
                   const std::string& strInterface = "1.0", bool bAcm = false)
    {
        WriteBinaryFile(m_roots.m_pathDev / strName, "");
        WriteBinaryFile(PlaceUsbTty(m_roots.m_pathSys, strName, strDevice, strInterface, bAcm) / "dev", strNumbers + "\n");
    }
    void AddUdevRecord(const std::string& strNumbers, const std::string& strRecord)
    {
        WriteBinaryFile(m_roots.m_pathUdevData / ("c" + strNumbers), strRecord);
    }
    std::string Dev(const std::string& strName) const { return (m_roots.m_pathDev / strName).string(); }

    CScratchDir m_scratch {"tarnwick-ports-"};
    const std::filesystem::path& m_root = m_scratch.Path();
    CDeviceRoots m_roots;
    // Whatever the developer's shell says about COM1..COM9 must not leak in.
    CScopedEnv m_env1 {"TARNWICK_COM1", ""};
    CScopedEnv m_env2 {"TARNWICK_COM2", ""};
    CScopedEnv m_env3 {"TARNWICK_COM3", ""};
    CScopedEnv m_env4 {"TARNWICK_COM4", ""};
    CScopedEnv m_env5 {"TARNWICK_COM5", ""};
    CScopedEnv m_env6 {"TARNWICK_COM6", ""};
    CScopedEnv m_env7 {"TARNWICK_COM7", ""};
    CScopedEnv m_env8 {"TARNWICK_COM8", ""};
    CScopedEnv m_env9 {"TARNWICK_COM9", ""};
};

