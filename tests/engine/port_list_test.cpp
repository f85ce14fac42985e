// Which device COMn is and which adapter that is, over a fake device tree: /dev, the kernel's
// tty class under /sys and udev's database, each a folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/port_list.h"
#include "tests/support/fake_device_tree.h"
#include "tests/support/pty_pair.h"
#include "engine/serial_port.h"
#include "tests/support/em_dash.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// UART ttyS ports first, then ttyUSB, then ttyACM, each by number (10 after 2); empty 8250
// slots and names that only look like serial ports are left out.
TEST_F(FakeDeviceTree, ListsPortsInComOrder)
{
    AddTty("ttyACM0", "166:0");
    AddTty("ttyUSB10", "188:10");
    AddTty("ttyUSB2", "188:2");
    AddTty("ttyS1", "4:65", "0");  // a placeholder without a UART
    AddTty("ttyS3", "4:67", "4");
    AddTty("ttyS0", "4:64", "4");
    AddTty("ttyS2", "4:66");       // no type at all
    for (const char* pszOther : {"tty0", "ttyS", "ttyUSBx", "ttyACM1a", "console", "ttyprintk"})
        WriteBinaryFile(m_roots.m_pathDev / pszOther, "");

    const std::vector<std::string> vecExpected = {Dev("ttyS0"), Dev("ttyS3"), Dev("ttyUSB2"), Dev("ttyUSB10"),
                                                  Dev("ttyACM0")};
    EXPECT_EQ(ListSerialDevices(m_roots), vecExpected);
    EXPECT_EQ(ResolveComPort(0, m_roots), Dev("ttyS0"));
    EXPECT_EQ(ResolveComPort(3, m_roots), Dev("ttyUSB10"));
    EXPECT_EQ(ResolveComPort(5, m_roots), "") << "only five ports present";
    EXPECT_EQ(DescribeComPort(5, m_roots), "COM6: no serial device found (set TARNWICK_COM6=/dev/... to name one)");
}

TEST_F(FakeDeviceTree, IndexOutsideComRangeIsNoPort)
{
    AddTty("ttyUSB0", "188:0");
    for (int nPort : {-1, 9})
        EXPECT_EQ(DescribeComPort(nPort, m_roots), "no port selected") << nPort;
}

// The environment names COMn's device by any path, a udev link included; the adapter behind
// it is still found, and the path shows as the user gave it.
TEST_F(FakeDeviceTree, EnvironmentNamesDeviceByLink)
{
    AddTty("ttyS0", "4:64", "4");
    AddTty("ttyUSB0", "188:0");
    AddUdevRecord("188:0", kFtdiRecord);
    const fs::path link = m_roots.m_pathDev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fs::create_directories(link.parent_path());
    fs::create_symlink("../../ttyUSB0", link);

    CScopedEnv env("TARNWICK_COM2", link.string());
    EXPECT_EQ(DescribeComPort(1, m_roots),
              "COM2: " + link.string() + " " + kEmDash + " FTDI FT232R USB UART, serial A50285BI");
    EXPECT_EQ(DescribeComPort(0, m_roots), "COM1: " + Dev("ttyS0")) << "the listing still fills the others";

    CPtyPair pty;  // a device udev knows nothing of
    CScopedEnv env3("TARNWICK_COM3", pty.SlavePath());
    EXPECT_EQ(DescribeComPort(2, m_roots), "COM3: " + pty.SlavePath());
}

struct CNamingCase {
    const char* pszName;
    const char* pszRecord;    // udev's record of ttyUSB0; nullptr when udev keeps none
    const char* pszAdapter;   // what follows the dash; "" for the bare path
};

void PrintTo(const CNamingCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class AdapterNaming : public FakeDeviceTree, public testing::WithParamInterface<CNamingCase> {};

TEST_P(AdapterNaming, DescribesComPort)
{
    AddTty("ttyUSB0", "188:0");
    if (GetParam().pszRecord)
        AddUdevRecord("188:0", GetParam().pszRecord);
    const std::string strAdapter = GetParam().pszAdapter;
    EXPECT_EQ(DescribeComPort(0, m_roots),
              "COM1: " + Dev("ttyUSB0") + (strAdapter.empty() ? "" : " " + kEmDash + " " + strAdapter));
}

INSTANTIATE_TEST_SUITE_P(
    Udev, AdapterNaming,
    testing::Values(
        CNamingCase {"MakerProductSerial", kFtdiRecord, "FTDI FT232R USB UART, serial A50285BI"},
        CNamingCase {"NoSerialNumber",
                     "E:ID_BUS=usb\nE:ID_VENDOR_ENC=Prolific\\x20Technology\\x20Inc.\nE:ID_VENDOR_ID=067b\n"
                     "E:ID_MODEL_ENC=USB-Serial\\x20Controller\nE:ID_MODEL_ID=2303\n"
                     "E:ID_SERIAL=Prolific_Technology_Inc._USB-Serial_Controller\n",
                     "Prolific Technology Inc. USB-Serial Controller"},
        // An adapter without its own strings: udev has only the numbers, its hardware database the names.
        CNamingCase {"NamesFromHardwareDatabase",
                     "E:ID_BUS=usb\nE:ID_VENDOR_ENC=1a86\nE:ID_VENDOR_ID=1a86\nE:ID_MODEL_ENC=7523\n"
                     "E:ID_MODEL_ID=7523\nE:ID_VENDOR_FROM_DATABASE=QinHeng Electronics\n"
                     "E:ID_MODEL_FROM_DATABASE=CH340 serial converter\n",
                     "QinHeng Electronics CH340 serial converter"},
        CNamingCase {"OnlyNumbersKnown",
                     "E:ID_BUS=usb\nE:ID_VENDOR_ENC=1a86\nE:ID_VENDOR_ID=1a86\nE:ID_MODEL_ENC=7523\nE:ID_MODEL_ID=7523\n",
                     "1a86 7523"},
        CNamingCase {"PaddingDropped",
                     "E:ID_BUS=usb\nE:ID_VENDOR_ENC=\\x20Silicon\\x20Labs\\x20\nE:ID_VENDOR_ID=10c4\n"
                     "E:ID_MODEL_ENC=CP2102\\x20USB\\x20to\\x20UART\\x20Bridge\\x20Controller\\x20\\x20\n"
                     "E:ID_MODEL_ID=ea60\nE:ID_SERIAL_SHORT=0001\n",
                     "Silicon Labs CP2102 USB to UART Bridge Controller, serial 0001"},
        // Backslashes and other escaped punctuation come back; a control byte stays as udev wrote it,
        // so an adapter's string cannot break the one-line description.
        CNamingCase {"EscapesDecodedControlBytesKept",
                     "E:ID_BUS=usb\nE:ID_VENDOR_ENC=A\\x2fB\\x5c\\x28C\\x29\nE:ID_VENDOR_ID=1234\n"
                     "E:ID_MODEL_ENC=Line\\x0aBreak\\x1b\\xZZ\\x4\nE:ID_MODEL_ID=5678\n",
                     "A/B\\(C) Line\\x0aBreak\\x1b\\xZZ\\x4"},
        CNamingCase {"NotUsb",
                     "E:ID_BUS=pci\nE:ID_VENDOR_ID=0x1415\nE:ID_VENDOR_FROM_DATABASE=Oxford Semiconductor Ltd\n", ""},
        CNamingCase {"RecordWithoutBus", "I:1234\nE:ID_MM_CANDIDATE=1\nG:systemd\n", ""},
        CNamingCase {"NoUdevRecord", nullptr, ""}),
    [](const testing::TestParamInfo<CNamingCase>& info) { return std::string(info.param.pszName); });

// The dialog's tip and the engine's description are one text, read from the real system.
TEST(PortDescription, SerialPortDescribesWithRealRoots)
{
    CPtyPair pty;
    CScopedEnv env("TARNWICK_COM4", pty.SlavePath());
    EXPECT_EQ(DescribePort(3), "COM4: " + pty.SlavePath());
    EXPECT_EQ(DescribePort(3), DescribeComPort(3, CDeviceRoots {}));
    EXPECT_EQ(DescribePort(-1), "no port selected");
}

}  // namespace

namespace {

// The record of an adapter carries its names one by one, for --list-ports and usb:SERIAL.
TEST_F(FakeDeviceTree, RecordCarriesMakerProductAndSerial)
{
    AddTty("ttyS0", "4:64", "4");
    AddTty("ttyUSB0", "188:0");
    AddUdevRecord("188:0", kFtdiRecord);
    const std::vector<CPortRecord> vecRecords = ListPortRecords(m_roots);
    ASSERT_EQ(vecRecords.size(), 2u);
    EXPECT_EQ(vecRecords[0].strName, Dev("ttyS0"));
    EXPECT_EQ(vecRecords[0].strSerial, "");
    EXPECT_EQ(vecRecords[0].strMaker, "");
    const CPortRecord& usb = vecRecords[1];
    EXPECT_EQ(usb.strName, Dev("ttyUSB0"));
    EXPECT_EQ(usb.strPath, Dev("ttyUSB0"));
    EXPECT_EQ(usb.strMaker, "FTDI");
    EXPECT_EQ(usb.strProduct, "FT232R USB UART");
    EXPECT_EQ(usb.strSerial, "A50285BI");
    EXPECT_EQ(DescribePortRecord(usb), Dev("ttyUSB0") + " " + kEmDash + " FTDI FT232R USB UART, serial A50285BI")
        << "a port named by its path shows the path once";
}

// For people, the devices COM1..COM9 stand for are named so; the others by their paths; a name
// the environment gives a device that is not there is listed as not present, in its place.
TEST_F(FakeDeviceTree, DisplayListNamesComPorts)
{
    for (int n = 0; n < 11; ++n)
        AddTty("ttyUSB" + std::to_string(n), "188:" + std::to_string(n));
    AddUdevRecord("188:10", kFtdiRecord);
    CPtyPair pty;
    CScopedEnv env2("TARNWICK_COM2", pty.SlavePath());
    CScopedEnv env9("TARNWICK_COM9", (m_root / "gone").string());

    std::vector<std::string> vecLines;
    for (const CPortRecord& record : ListPortsForDisplay(m_roots))
        vecLines.push_back(DescribePortRecord(record));
    const std::vector<std::string> vecExpected {
        "COM1: " + Dev("ttyUSB0"), "COM2: " + pty.SlavePath(), "COM3: " + Dev("ttyUSB2"),
        "COM4: " + Dev("ttyUSB3"), "COM5: " + Dev("ttyUSB4"),  "COM6: " + Dev("ttyUSB5"),
        "COM7: " + Dev("ttyUSB6"), "COM8: " + Dev("ttyUSB7"),
        "COM9: " + (m_root / "gone").string() + " (set by TARNWICK_COM9) " + kEmDash + " not present", Dev("ttyUSB1"),
        Dev("ttyUSB8"),            Dev("ttyUSB9"),
        Dev("ttyUSB10") + " " + kEmDash + " FTDI FT232R USB UART, serial A50285BI"};
    EXPECT_EQ(vecLines, vecExpected);
}

}  // namespace
