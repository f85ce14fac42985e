// Windows' records of its COM ports made into port records and tip lines, over device data as
// SetupAPI and QueryDosDevice report it on real PCs (Wine has no adapters to show). Runs on every
// system: the conversion reads nothing of the system it runs on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/setupapi_records.h"

#include "tests/support/em_dash.h"

namespace {

struct CRecordCase {
    const char* pszName;
    CSetupApiPort port;
    const char* pszSerial;  // what the record's serial number must be
    std::string strLine;    // the tip's line
};

void PrintTo(const CRecordCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SetupApiRecord : public testing::TestWithParam<CRecordCase> {};

TEST_P(SetupApiRecord, DescribesThePort)
{
    const CRecordCase& c = GetParam();
    const std::vector<CPortRecord> vecRecords =
        WindowsPortRecords({c.port}, {{c.port.strPortName, "\\Device\\Serial7"}});
    ASSERT_EQ(vecRecords.size(), 1u);
    const CPortRecord& record = vecRecords[0];
    EXPECT_EQ(record.strName, c.port.strPortName);
    EXPECT_EQ(record.strPath, "\\\\.\\" + c.port.strPortName);
    EXPECT_EQ(record.strDevice, "\\Device\\Serial7");
    EXPECT_EQ(record.strSerial, c.pszSerial);
    EXPECT_EQ(DescribePortRecord(record), c.strLine);
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, SetupApiRecord,
    testing::Values(
        // FTDI's own driver: the port hangs below FTDI's bus driver, the serial number is the USB
        // device's, one up (the port's own ID adds the channel letter A to it).
        CRecordCase {"FtdiVcp",
                     {"COM4", "USB Serial Port (COM4)", "USB Serial Port", "FTDI",
                      "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "USB\\VID_0403&PID_6001\\A50285BI"},
                     "A50285BI",
                     "COM4: USB Serial Port (COM4) " + kEmDash + " FTDI, serial A50285BI"},
        // Windows' own CDC driver on a device that is the port itself.
        CRecordCase {"CdcAcmOwnSerial",
                     {"COM12", "USB Serial Device (COM12)", "USB Serial Device", "Microsoft",
                      "USB\\VID_2341&PID_0043\\75735323530351B0C1E1", "USB\\ROOT_HUB30\\4&2D6F7C5A&0&0"},
                     "75735323530351B0C1E1",
                     "COM12: USB Serial Device (COM12) " + kEmDash + " Microsoft, serial 75735323530351B0C1E1"},
        // One function of a composite device: Windows numbers the function; the device, one up,
        // has the serial number.
        CRecordCase {"CompositeFunction",
                     {"COM7", "USB Serial Device (COM7)", "USB Serial Device", "Microsoft",
                      "USB\\VID_239A&PID_8029&MI_00\\6&2B0C5B3&0&0000", "USB\\VID_239A&PID_8029\\F1E2D3C4B5A69788"},
                     "F1E2D3C4B5A69788",
                     "COM7: USB Serial Device (COM7) " + kEmDash + " Microsoft, serial F1E2D3C4B5A69788"},
        // An adapter without a serial number: the instance part is Windows' own, with '&' in it;
        // the hub above is not asked.
        CRecordCase {"Ch340WithoutSerial",
                     {"COM3", "USB-SERIAL CH340 (COM3)", "USB-SERIAL CH340", "wch.cn",
                      "USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", "USB\\VID_05E3&PID_0610\\HUBSERIAL01"},
                     "",
                     "COM3: USB-SERIAL CH340 (COM3) " + kEmDash + " wch.cn"},
        CRecordCase {"ProlificLowerCaseEnumerator",
                     {"COM5", "Prolific USB-to-Serial Comm Port (COM5)", "Prolific USB-to-Serial Comm Port",
                      "Prolific", "usb\\vid_067b&pid_2303\\ABC123", ""},
                     "ABC123",
                     "COM5: Prolific USB-to-Serial Comm Port (COM5) " + kEmDash + " Prolific, serial ABC123"},
        // A Bluetooth port: its dongle's serial number is not the port's.
        CRecordCase {"BluetoothNotTheDongle",
                     {"COM8", "Standard Serial over Bluetooth link (COM8)", "Standard Serial over Bluetooth link",
                      "Microsoft", "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\7&1F0E2D3C&0&000000000000_00000000",
                      "BTH\\MS_BTHBRB\\6&3A2B1C0D&0&1"},
                     "",
                     "COM8: Standard Serial over Bluetooth link (COM8) " + kEmDash + " Microsoft"},
        // The motherboard's own port.
        CRecordCase {"BuiltInPort",
                     {"COM1", "Communications Port (COM1)", "Communications Port", "(Standard port types)",
                      "ACPI\\PNP0501\\0", "ACPI\\PNP0A08\\0"},
                     "",
                     "COM1: Communications Port (COM1) " + kEmDash + " (Standard port types)"},
        // No friendly name: the description stands in; a product the name does not contain shows.
        CRecordCase {"NoFriendlyName",
                     {"COM256", "", "Virtual Port", "", "ROOT\\PORTS\\0000", "HTREE\\ROOT\\0"},
                     "",
                     "COM256: Virtual Port"},
        // Nothing known but the serial number: it still shows.
        CRecordCase {"OnlySerialKnown",
                     {"COM6", "", "", "", "USB\\VID_0483&PID_5740\\207A3B5C4E31", ""},
                     "207A3B5C4E31",
                     "COM6: \\Device\\Serial7 " + kEmDash + " serial 207A3B5C4E31"},
        // A name from another language passes as UTF-8.
        CRecordCase {"Localised",
                     {"COM9", "Serielles USB-Ger\xC3\xA4t (COM9)", "Serielles USB-Ger\xC3\xA4t", "Microsoft",
                      "USB\\VID_16C0&PID_0483\\12345", ""},
                     "12345",
                     "COM9: Serielles USB-Ger\xC3\xA4t (COM9) " + kEmDash + " Microsoft, serial 12345"}),
    [](const testing::TestParamInfo<CRecordCase>& info) { return std::string(info.param.pszName); });

// Every COM port SetupAPI lists, every DOS COM name it does not (Wine's ports, a port without
// Plug and Play records), by number; printer ports and other names left out.
TEST(SetupApiRecords, MergesDosNamesAndOrdersByNumber)
{
    const std::vector<CSetupApiPort> vecSetupApi {
        {"COM10", "USB Serial Port (COM10)", "USB Serial Port", "FTDI", "FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000",
         "USB\\VID_0403&PID_6015\\DK0AB1CD"},
        {"LPT1", "Printer Port (LPT1)", "Printer Port", "(Standard port types)", "ACPI\\PNP0400\\0", ""},
        {"", "Some Port", "Some Port", "", "ROOT\\PORTS\\0001", ""},
        {"COM2", "Communications Port (COM2)", "Communications Port", "(Standard port types)", "ACPI\\PNP0501\\1", ""},
    };
    const std::vector<CDosDevice> vecDos {
        {"COM10", "\\Device\\VCP0"}, {"COM12", "\\??\\unix/dev/pts/4"}, {"com2", "\\Device\\Serial1"},
        {"LPT1", "\\Device\\Parallel0"}, {"COM0", "\\Device\\X"}, {"COM257", "\\Device\\Y"}, {"COMX", "\\Device\\Z"},
        {"AUX", "\\DosDevices\\COM1"},
    };
    const std::vector<CPortRecord> vecRecords = WindowsPortRecords(vecSetupApi, vecDos);
    std::vector<std::string> vecLines;
    for (const CPortRecord& record : vecRecords)
        vecLines.push_back(DescribePortRecord(record));
    const std::vector<std::string> vecExpected {
        "COM2: Communications Port (COM2) " + kEmDash + " (Standard port types)",
        "COM10: USB Serial Port (COM10) " + kEmDash + " FTDI, serial DK0AB1CD",
        "COM12: \\??\\unix/dev/pts/4",
    };
    EXPECT_EQ(vecLines, vecExpected);
    ASSERT_EQ(vecRecords.size(), 3u);
    EXPECT_EQ(vecRecords[0].strDevice, "\\Device\\Serial1") << "DOS names in any letter case";
    EXPECT_EQ(vecRecords[1].strDevice, "\\Device\\VCP0");
    EXPECT_EQ(vecRecords[2].strPath, "\\\\.\\COM12");
    EXPECT_EQ(AbsentPortText("COM4"), "COM4: no such port on this computer");
}

TEST(SetupApiRecords, ComPortNumbers)
{
    const std::pair<const char*, int> aCases[] = {
        {"COM1", 1}, {"com9", 9}, {"Com10", 10}, {"COM256", 256}, {"COM257", 0}, {"COM0", 0}, {"COM01", 0},
        {"COM", 0},  {"COM1a", 0}, {"COM-1", 0}, {"LPT1", 0},     {"COM1000", 0}, {"", 0},     {" COM1", 0},
    };
    for (const auto& [pszName, nNumber] : aCases)
        EXPECT_EQ(ComPortNumber(pszName), nNumber) << pszName;
    EXPECT_EQ(ComPortPath("COM12"), "\\\\.\\COM12");
}

}  // namespace
