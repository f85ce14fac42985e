// tarnwick-flash's ports: --port usb:SERIAL found among the ports of a fake device tree (none, one,
// two adapters with that serial number), the options that name ports, and a port as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "cli/flash_ports.h"
#include "engine/setupapi_records.h"
#include "tests/fake_device_tree.h"

namespace {

const std::string kEmDash = "\xE2\x80\x94";

// udev's record of an adapter with this serial number.
std::string UsbRecord(const std::string& strMaker, const std::string& strSerial)
{
    return "E:ID_BUS=usb\nE:ID_VENDOR_ENC=" + strMaker + "\nE:ID_VENDOR_ID=0403\nE:ID_MODEL_ENC=UART\n"
           "E:ID_MODEL_ID=6001\nE:ID_SERIAL_SHORT=" + strSerial + "\n";
}

struct CUsbCase {
    const char* pszName;
    const char* pszSerial;   // as given after usb:
    int nFound;              // adapters with it among the three below
    const char* pszDevice;   // the one found (nFound == 1)
};

void PrintTo(const CUsbCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class UsbSerialPort : public FakeDeviceTree, public testing::WithParamInterface<CUsbCase> {
protected:
    // ttyS0 without USB; ttyUSB0 and ttyACM1 share a serial number (cloned adapters do); ttyUSB3
    // has its own.
    void SetUp() override
    {
        FakeDeviceTree::SetUp();
        AddTty("ttyS0", "4:64", "4");
        AddTty("ttyUSB0", "188:0");
        AddTty("ttyUSB3", "188:3");
        AddTty("ttyACM1", "166:1");
        AddUdevRecord("188:0", UsbRecord("FTDI", "CLONE01"));
        AddUdevRecord("188:3", kFtdiRecord);
        AddUdevRecord("166:1", UsbRecord("Acme", "CLONE01"));
    }
};

TEST_P(UsbSerialPort, FindsExactlyOneAdapter)
{
    const CUsbCase& c = GetParam();
    CFlashOptions options;
    std::string strError;
    ASSERT_TRUE(ParseFlashOptions({"--port", std::string("usb:") + c.pszSerial, "fw.spb"}, options, strError)) << strError;
    EXPECT_EQ(options.strUsbSerial, c.pszSerial);

    std::string strText;
    std::string strDetail;
    const bool bFound = ResolveUsbPort(ListPortRecords(m_roots), options, strText, strDetail);
    if (c.nFound == 1) {
        ASSERT_TRUE(bFound) << strText << "\n" << strDetail;
        EXPECT_EQ(options.strDevicePath, Dev(c.pszDevice));
        EXPECT_EQ(options.strPort, Dev(c.pszDevice));
        return;
    }
    ASSERT_FALSE(bFound) << options.strDevicePath;
    EXPECT_EQ(options.strDevicePath, "") << "nothing to open";
    EXPECT_EQ(strText, c.nFound == 0 ? "No USB adapter with serial number '" + std::string(c.pszSerial) + "'"
                                     : "2 USB adapters with serial number '" + std::string(c.pszSerial) +
                                           "': which one is meant cannot be told");
    // The ports present, each with its serial number, so that the right one can be picked.
    EXPECT_EQ(strDetail, "Serial ports present:\n"
                         "  " + Dev("ttyS0") + " (no serial number)\n"
                         "  " + Dev("ttyUSB0") + " " + kEmDash + " FTDI UART, serial CLONE01\n"
                         "  " + Dev("ttyUSB3") + " " + kEmDash + " FTDI FT232R USB UART, serial A50285BI\n"
                         "  " + Dev("ttyACM1") + " " + kEmDash + " Acme UART, serial CLONE01");
}

INSTANTIATE_TEST_SUITE_P(
    FakeTree, UsbSerialPort,
    testing::Values(CUsbCase {"One", "A50285BI", 1, "ttyUSB3"},
                    CUsbCase {"OneIgnoringCase", "a50285bi", 1, "ttyUSB3"},
                    CUsbCase {"None", "A50285B", 0, nullptr},
                    CUsbCase {"NoneForAPrefix", "A50285BIX", 0, nullptr},
                    CUsbCase {"Two", "CLONE01", 2, nullptr}),
    [](const testing::TestParamInfo<CUsbCase>& info) { return std::string(info.param.pszName); });

TEST_F(FakeDeviceTree, UsbSerialWithNoPortPresent)
{
    CFlashOptions options;
    options.strUsbSerial = "A50285BI";
    std::string strText;
    std::string strDetail;
    EXPECT_FALSE(ResolveUsbPort(ListPortRecords(m_roots), options, strText, strDetail));
    EXPECT_EQ(strText, "No USB adapter with serial number 'A50285BI'");
    EXPECT_EQ(strDetail, "No serial port is present.");
}

// On Windows the serial number comes from the device instance IDs; the adapter found is opened by
// the name that opens every COM port.
TEST(UsbSerialPortWindows, FindsTheAdapterInSetupApiRecords)
{
    const std::vector<CPortRecord> vecRecords = WindowsPortRecords(
        {{"COM10", "USB Serial Port (COM10)", "USB Serial Port", "FTDI", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
          "USB\\VID_0403&PID_6001\\A50285BI"},
         {"COM3", "USB-SERIAL CH340 (COM3)", "USB-SERIAL CH340", "wch.cn", "USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", ""}},
        {{"COM10", "\\Device\\VCP0"}, {"COM3", "\\Device\\Serial2"}});
    CFlashOptions options;
    options.strUsbSerial = "a50285bi";
    std::string strText;
    std::string strDetail;
    ASSERT_TRUE(ResolveUsbPort(vecRecords, options, strText, strDetail)) << strText << "\n" << strDetail;
    EXPECT_EQ(options.strPort, "COM10");
    EXPECT_EQ(options.strDevicePath, "\\\\.\\COM10");

    options.strUsbSerial = "5&1A2B3C4D&0&2";  // Windows' own numbering is no serial number
    EXPECT_FALSE(ResolveUsbPort(vecRecords, options, strText, strDetail));
    EXPECT_EQ(strDetail, "Serial ports present:\n"
                         "  COM3: USB-SERIAL CH340 (COM3) " + kEmDash + " wch.cn (no serial number)\n"
                         "  COM10: USB Serial Port (COM10) " + kEmDash + " FTDI, serial A50285BI");
}

TEST(FlashPortOptions, UsbNeedsASerialNumber)
{
    for (const char* pszPort : {"usb:", "--port=usb:"}) {
        CFlashOptions options;
        std::string strError;
        const std::vector<std::string> vecArgs = std::string(pszPort).rfind("--", 0) == 0
                                                     ? std::vector<std::string> {pszPort, "fw.spb"}
                                                     : std::vector<std::string> {"--port", pszPort, "fw.spb"};
        EXPECT_FALSE(ParseFlashOptions(vecArgs, options, strError)) << pszPort;
        EXPECT_NE(strError.find("serial number"), std::string::npos) << strError;
    }
    // A later --port replaces an earlier usb: as it replaces any port.
    CFlashOptions options;
    std::string strError;
    ASSERT_TRUE(ParseFlashOptions({"--port", "usb:X1", "--port", "COM3", "fw.spb"}, options, strError)) << strError;
    EXPECT_EQ(options.strUsbSerial, "");
    EXPECT_EQ(options.nPort, 2);
}

// A port as JSON: schema 1, every field known, none that is not; what any JSON reader reads back.
TEST(FlashPortJson, CarriesSchemaAndKnownFields)
{
    CPortRecord record;
    record.strName = "COM4";
    record.strPath = "\\\\.\\COM4";
    record.strDevice = "\\Device\\VCP0";
    record.strFriendlyName = "USB Serial Port (COM4)";
    record.strMaker = "FTDI";
    record.strProduct = "USB Serial Port";
    record.strSerial = "A50285BI";
    const std::string strLine = PortJson(record);
    EXPECT_EQ(strLine.find('\n'), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(strLine);
    EXPECT_EQ(json.at("schema"), 1);
    EXPECT_EQ(json.at("type"), "port");
    EXPECT_EQ(json.at("name"), "COM4");
    EXPECT_EQ(json.at("path"), "\\\\.\\COM4");
    EXPECT_EQ(json.at("device"), "\\Device\\VCP0");
    EXPECT_EQ(json.at("friendly_name"), "USB Serial Port (COM4)");
    EXPECT_EQ(json.at("maker"), "FTDI");
    EXPECT_EQ(json.at("product"), "USB Serial Port");
    EXPECT_EQ(json.at("serial"), "A50285BI");
    EXPECT_EQ(json.at("description"), "COM4: USB Serial Port (COM4) " + kEmDash + " FTDI, serial A50285BI");

    CPortRecord bare;
    bare.strName = bare.strPath = bare.strDevice = std::string("/dev/tty\xFF");  // no UTF-8
    const nlohmann::json jsonBare = nlohmann::json::parse(PortJson(bare));
    EXPECT_EQ(jsonBare.size(), 6u) << jsonBare.dump() << ": schema, type, name, path, device, description";
    EXPECT_FALSE(jsonBare.contains("serial"));
    EXPECT_EQ(jsonBare.at("name"), "/dev/tty\xEF\xBF\xBD") << "a byte that is no UTF-8 is replaced";
}

}  // namespace
