// tarnwick-flash's ports: --port usb:SERIAL found among the ports of a fake device tree (none, one,
// two adapters with that serial number), the options that name ports, and a port as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "cli/flash_ports.h"
#include "engine/setupapi_records.h"
#include "tests/cli/flash_parse_case.h"
#include "tests/support/em_dash.h"
#include "tests/support/fake_device_tree.h"

namespace {

// udev's record of an adapter with this serial number.
std::string UsbRecord(const std::string& strMaker, const std::string& strSerial)
{
    // The serial goes into ID_SERIAL_SHORT, and the maker into ID_VENDOR_ENC, which the detail
    // later shows as "maker UART".
    return "E:ID_BUS=usb\nE:ID_VENDOR_ENC=" + strMaker + "\nE:ID_VENDOR_ID=0403\nE:ID_MODEL_ENC=UART\n"
           "E:ID_MODEL_ID=6001\nE:ID_SERIAL_SHORT=" + strSerial + "\n";
}

// One row for the usb: lookup against the four ports set up in UsbSerialPort.
struct CUsbCase {
    const char* pszName;
    const char* pszSerial;   // as given after usb:
    // 0, 1 or 2; only 1 resolves, while 0 and 2 each give their own refusal text.
    int nFound;              // adapters with it among the three below
    // Null when nFound is not 1; it is read only in the success branch.
    const char* pszDevice;   // the one found (nFound == 1)
};

void PrintTo(const CUsbCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// Fixture adding three USB ports and one non-USB port to the fake tree; two of the USB ports
// report the same serial number.
class UsbSerialPort : public FakeDeviceTree, public testing::WithParamInterface<CUsbCase> {
protected:
    // ttyS0 without USB; ttyUSB0 and ttyACM1 share a serial number (cloned adapters do); ttyUSB3
    // has its own.
    void SetUp() override
    {
        // The base SetUp runs first so m_roots and the fake tree exist before ports are added.
        FakeDeviceTree::SetUp();
        // ttyS0 gets no udev record, so it is listed with "(no serial number)".
        AddTty("ttyS0", "4:64", "4");
        AddTty("ttyUSB0", "188:0");
        AddTty("ttyUSB3", "188:3");
        AddTty("ttyACM1", "166:1");
        AddUdevRecord("188:0", UsbRecord("FTDI", "CLONE01"));
        // The shared FTDI record gives ttyUSB3 the serial A50285BI, shown in the detail as "FTDI
        // FT232R USB UART".
        AddUdevRecord("188:3", kFtdiRecord);
        AddUdevRecord("166:1", UsbRecord("Acme", "CLONE01"));
    }
};

TEST_P(UsbSerialPort, FindsExactlyOneAdapter)
{
    const CUsbCase& c = GetParam();
    CFlashOptions options;
    std::string strError;
    // Parsing only records the query; no port is looked up until ResolveQueriedPort.
    ASSERT_TRUE(ParseFlashOptions({"--port", std::string("usb:") + c.pszSerial, "fw.spb"}, options, strError)) << strError;
    EXPECT_EQ(options.query.strValue, c.pszSerial);
    EXPECT_EQ(options.query.eKind, PortQueryKind::UsbSerial);

    std::string strText;
    std::string strDetail;
    // On success, the device path and port are filled in. On failure, strText holds the one-line
    // reason and strDetail the list of ports present.
    const bool bFound = ResolveQueriedPort(ListPortRecords(m_roots), options, strText, strDetail);
    if (c.nFound == 1) {
        ASSERT_TRUE(bFound) << strText << "\n" << strDetail;
        EXPECT_EQ(options.strDevicePath, Dev(c.pszDevice));
        EXPECT_EQ(options.strPort, Dev(c.pszDevice));
        return;
    }
    ASSERT_FALSE(bFound) << options.strDevicePath;
    EXPECT_EQ(options.strDevicePath, "") << "nothing to open";
    // Zero matches and two matches are refused with different texts; a count of two names the
    // count and says the port cannot be chosen.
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

// "a50285bi" shows that matching ignores case. "A50285B" and "A50285BIX" show that it is neither a
// prefix nor a substring match. CLONE01 matches both cloned adapters.
INSTANTIATE_TEST_SUITE_P(
    FakeTree, UsbSerialPort,
    testing::Values(CUsbCase {"One", "A50285BI", 1, "ttyUSB3"},
                    CUsbCase {"OneIgnoringCase", "a50285bi", 1, "ttyUSB3"},
                    CUsbCase {"None", "A50285B", 0, nullptr},
                    CUsbCase {"NoneForAPrefix", "A50285BIX", 0, nullptr},
                    CUsbCase {"Two", "CLONE01", 2, nullptr}),
    [](const testing::TestParamInfo<CUsbCase>& info) { return std::string(info.param.pszName); });

// With no ttys in the fake tree, the detail says that no port exists at all instead of giving an
// empty list.
TEST_F(FakeDeviceTree, UsbSerialWithNoPortPresent)
{
    CFlashOptions options;
    options.query = {PortQueryKind::UsbSerial, "A50285BI"};
    std::string strText;
    std::string strDetail;
    EXPECT_FALSE(ResolveQueriedPort(ListPortRecords(m_roots), options, strText, strDetail));
    EXPECT_EQ(strText, "No USB adapter with serial number 'A50285BI'");
    EXPECT_EQ(strDetail, "No serial port is present.");
}

// On Windows the serial number comes from the device instance IDs; the adapter found is opened by
// the name that opens every COM port.
TEST(UsbSerialPortWindows, FindsTheAdapterInSetupApiRecords)
{
    // The FTDI driver's ID ends in A50285BIA, yet the detail reports serial A50285BI, which is the
    // last part of the USB instance ID beside it. The second list pairs each COM name with its
    // kernel device.
    const std::vector<CPortRecord> vecRecords = WindowsPortRecords(
        {{"COM10", "USB Serial Port (COM10)", "USB Serial Port", "FTDI", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
          "USB\\VID_0403&PID_6001\\A50285BI"},
         {"COM3", "USB-SERIAL CH340 (COM3)", "USB-SERIAL CH340", "wch.cn", "USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", ""}},
        {{"COM10", "\\Device\\VCP0"}, {"COM3", "\\Device\\Serial2"}});
    CFlashOptions options;
    options.query = {PortQueryKind::UsbSerial, "a50285bi"};
    std::string strText;
    std::string strDetail;
    ASSERT_TRUE(ResolveQueriedPort(vecRecords, options, strText, strDetail)) << strText << "\n" << strDetail;
    EXPECT_EQ(options.strPort, "COM10");
    // "\\.\COM10" is the Windows device-namespace form, which opens COM ports of any number,
    // including those above 9.
    EXPECT_EQ(options.strDevicePath, "\\\\.\\COM10");

    // The CH340's instance ID ends in an "&"-separated value that Windows generated, so the record
    // counts as having no serial and cannot be matched by it.
    options.query = {PortQueryKind::UsbSerial, "5&1A2B3C4D&0&2"};  // Windows' own numbering is no serial number
    EXPECT_FALSE(ResolveQueriedPort(vecRecords, options, strText, strDetail));
    // COM3 is listed before COM10 even though the records came the other way, so the order is
    // neither input order nor plain text order.
    EXPECT_EQ(strDetail, "Serial ports present:\n"
                         "  COM3: USB-SERIAL CH340 (COM3) " + kEmDash + " wch.cn (no serial number)\n"
                         "  COM10: USB Serial Port (COM10) " + kEmDash + " FTDI, serial A50285BI");
}

TEST(FlashPortOptions, UsbNeedsASerialNumber)
{
    // An empty serial is refused in both spellings: as a separate value after --port, and joined
    // with "=".
    for (const char* pszPort : {"usb:", "--port=usb:"}) {
        CFlashOptions options;
        std::string strError;
        // A string starting with "--" is the joined form, passed as one argument; otherwise
        // "--port" and the value are separate.
        const std::vector<std::string> vecArgs = std::string(pszPort).rfind("--", 0) == 0
                                                     ? std::vector<std::string> {pszPort, "fw.spb"}
                                                     : std::vector<std::string> {"--port", pszPort, "fw.spb"};
        EXPECT_FALSE(ParseFlashOptions(vecArgs, options, strError)) << pszPort;
        EXPECT_NE(strError.find("serial number"), std::string::npos) << strError;
    }
    // A later --port replaces an earlier usb: as it replaces any port.
    CFlashOptions options;
    std::string strError;
    // The second --port clears the usb: query, and nPort comes out as 2 for the two --port options
    // given.
    ASSERT_TRUE(ParseFlashOptions({"--port", "usb:X1", "--port", "COM3", "fw.spb"}, options, strError)) << strError;
    EXPECT_TRUE(options.query.Empty());
    EXPECT_EQ(options.nPort, 2);
}

// A port as JSON: the output's schema, every field known, none that is not; what any JSON reader reads back.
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
    // The JSON is a single line, so each port is one line of output.
    EXPECT_EQ(strLine.find('\n'), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(strLine);
    EXPECT_EQ(json.at("schema"), 2);
    EXPECT_EQ(json.at("type"), "port");
    EXPECT_EQ(json.at("name"), "COM4");
    EXPECT_EQ(json.at("path"), "\\\\.\\COM4");
    EXPECT_EQ(json.at("device"), "\\Device\\VCP0");
    EXPECT_EQ(json.at("friendly_name"), "USB Serial Port (COM4)");
    EXPECT_EQ(json.at("maker"), "FTDI");
    EXPECT_EQ(json.at("product"), "USB Serial Port");
    EXPECT_EQ(json.at("serial"), "A50285BI");
    // The description joins name, friendly name, maker and serial in the same form --list-ports
    // prints.
    EXPECT_EQ(json.at("description"), "COM4: USB Serial Port (COM4) " + kEmDash + " FTDI, serial A50285BI");

    CPortRecord bare;
    // 0xFF is never valid in UTF-8, and the JSON writer has to cope with it instead of failing.
    bare.strName = bare.strPath = bare.strDevice = std::string("/dev/tty\xFF");  // no UTF-8
    const nlohmann::json jsonBare = nlohmann::json::parse(PortJson(bare));
    // A record with only name, path and device yields exactly six keys; empty fields such as
    // serial are left out instead of written empty.
    EXPECT_EQ(jsonBare.size(), 6u) << jsonBare.dump() << ": schema, type, name, path, device, description";
    EXPECT_FALSE(jsonBare.contains("serial"));
    // The invalid byte comes back as U+FFFD, the replacement character, encoded EF BF BD.
    EXPECT_EQ(jsonBare.at("name"), "/dev/tty\xEF\xBF\xBD") << "a byte that is no UTF-8 is replaced";
}

// --- at:LOCATION --------------------------------------------------------------------------------

// udev's record of an adapter: its maker, a serial number where it has one, and udev's links.
std::string AdapterRecord(const std::string& strMaker, const std::string& strSerial, const std::string& strLinks = "")
{
    // Link lines ("S:") go first, and the serial line is added only when a serial is given, so an
    // adapter can lack one entirely.
    return strLinks + "E:ID_BUS=usb\nE:ID_VENDOR_ENC=" + strMaker + "\nE:ID_MODEL_ENC=UART\n" +
           (strSerial.empty() ? std::string() : "E:ID_SERIAL_SHORT=" + strSerial + "\n");
}

struct CLocationCase {
    const char* pszName;
    // Either a USB location such as "1-1.4.2:1.1", or a "dev/" path that the test maps into the
    // fake tree's dev root.
    const char* pszLocation;  // as given after at: (a "dev/" path: one in the fake tree)
    int nFound;
    const char* pszDevice;    // the one found (nFound == 1)
};

void PrintTo(const CLocationCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// udev's by-path link, relative to the dev root; it points at ttyUSB0.
const char* const kByPath = "serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0";

// A fixture wired as a line's would be: an adapter without a serial number, two alike with the
// same default one (one behind a hub), a two-port adapter whose ports share one, a CDC device with
// its data interface beside, and a port on no USB at all.
class LocationPort : public FakeDeviceTree, public testing::WithParamInterface<CLocationCase> {
protected:
    // Locations are chosen so that a hub (1-1.4) has two adapters below it and the two-port
    // adapter at 1-1.4.2 shows as interfaces 1.0 and 1.1.
    void SetUp() override
    {
        FakeDeviceTree::SetUp();
        AddTty("ttyS0", "4:64", "4");
        AddUsbTty("ttyUSB0", "188:0", "1-1.2");
        AddUsbTty("ttyUSB1", "188:1", "1-1.3");
        AddUsbTty("ttyUSB2", "188:2", "1-1.4.1");
        AddUsbTty("ttyUSB3", "188:3", "1-1.4.2", "1.0");
        AddUsbTty("ttyUSB4", "188:4", "1-1.4.2", "1.1");
        AddUsbTty("ttyACM0", "166:0", "2-1", "1.0", true);
        // An interface directory 2-1:1.1 is added beside the CDC port at 2-1, and the case
        // CdcWithDataInterface requires that only one port is found there.
        std::filesystem::create_directories(m_roots.m_pathSys / "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.1");
        // ttyUSB0 has no serial number, only the by-path link, so it can be found by place but not
        // by serial.
        AddUdevRecord("188:0", AdapterRecord("QinHeng", "", "S:" + std::string(kByPath) + "\n"));
        // ttyUSB1 and ttyUSB2 share the serial 0001, so only their places tell them apart.
        AddUdevRecord("188:1", AdapterRecord("Silicon", "0001"));
        AddUdevRecord("188:2", AdapterRecord("Silicon", "0001"));
        // Both interfaces of the two-port adapter report FT2232X.
        AddUdevRecord("188:3", AdapterRecord("FTDI", "FT2232X"));
        AddUdevRecord("188:4", AdapterRecord("FTDI", "FT2232X"));
        AddUdevRecord("166:0", AdapterRecord("Acme", "ACM1"));
    }
};

TEST_P(LocationPort, FindsWhateverIsPluggedInThere)
{
    const CLocationCase& c = GetParam();
    std::string strLocation = c.pszLocation;
    // A "dev/" location is expanded to the fake tree's dev path, so the by-path case points into
    // the tree and not into the real /dev.
    if (strLocation.rfind("dev/", 0) == 0)
        strLocation = Dev(strLocation.substr(4));
    CFlashOptions options;
    std::string strError;
    ASSERT_TRUE(ParseFlashOptions({"--port", "at:" + strLocation, "fw.spb"}, options, strError)) << strError;
    EXPECT_EQ(options.query.eKind, PortQueryKind::Location);
    EXPECT_EQ(options.query.strValue, strLocation);

    std::string strText;
    std::string strDetail;
    const bool bFound = ResolveQueriedPort(ListPortRecords(m_roots), options, strText, strDetail);
    if (c.nFound == 1) {
        ASSERT_TRUE(bFound) << strText << "\n" << strDetail;
        EXPECT_EQ(options.strDevicePath, Dev(c.pszDevice));
        return;
    }
    ASSERT_FALSE(bFound) << options.strDevicePath;
    EXPECT_EQ(options.strDevicePath, "") << "nothing to open";
    // A count above one is written as a number, e.g. "2 serial ports at '1-1.4.2'", unlike the
    // usb: message, which is fixed for two.
    EXPECT_EQ(strText, c.nFound == 0 ? "No serial port at '" + strLocation + "'"
                                     : std::to_string(c.nFound) + " serial ports at '" + strLocation +
                                           "': which one is meant cannot be told");
    // Every port with its place, so that the right socket can be named.
    EXPECT_EQ(strDetail, "Serial ports present:\n"
                         "  " + Dev("ttyS0") + " (no location)\n"
                         "  " + Dev("ttyUSB0") + " " + kEmDash + " QinHeng UART, at 1-1.2\n"
                         "  " + Dev("ttyUSB1") + " " + kEmDash + " Silicon UART, serial 0001, at 1-1.3\n"
                         "  " + Dev("ttyUSB2") + " " + kEmDash + " Silicon UART, serial 0001, at 1-1.4.1\n"
                         "  " + Dev("ttyUSB3") + " " + kEmDash + " FTDI UART, serial FT2232X, at 1-1.4.2:1.0\n"
                         "  " + Dev("ttyUSB4") + " " + kEmDash + " FTDI UART, serial FT2232X, at 1-1.4.2:1.1\n"
                         "  " + Dev("ttyACM0") + " " + kEmDash + " Acme UART, serial ACM1, at 2-1");
}

// Matching is on the whole place: "1-1.4" matches neither adapter behind that hub, and "1-1.4.2:1"
// matches no interface. "1-1.4.2" on its own matches both interfaces of the adapter, so it is
// refused as ambiguous.
INSTANTIATE_TEST_SUITE_P(
    FakeTree, LocationPort,
    testing::Values(CLocationCase {"AdapterWithoutSerial", "1-1.2", 1, "ttyUSB0"},
                    CLocationCase {"ByUdevLink", "dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", 1, "ttyUSB0"},
                    CLocationCase {"SameSerialOnRootPort", "1-1.3", 1, "ttyUSB1"},
                    CLocationCase {"SameSerialBehindHub", "1-1.4.1", 1, "ttyUSB2"},
                    CLocationCase {"HubIsNotTheAdaptersBehindIt", "1-1.4", 0, nullptr},
                    CLocationCase {"TwoPortAdapterAsAWhole", "1-1.4.2", 2, nullptr},
                    CLocationCase {"OnePortOfTwoPortAdapter", "1-1.4.2:1.1", 1, "ttyUSB4"},
                    CLocationCase {"CdcWithDataInterface", "2-1", 1, "ttyACM0"},
                    CLocationCase {"EmptySocket", "1-1.5", 0, nullptr},
                    CLocationCase {"PartOfAnInterface", "1-1.4.2:1", 0, nullptr}),
    [](const testing::TestParamInfo<CLocationCase>& info) { return std::string(info.param.pszName); });

// --list-ports shows the place, in the line and in JSON; udev's by-path link too.
TEST_F(LocationPort, ListedWithTheirPlace)
{
    // Records come in the order the ports were added, so index 0 is ttyS0 and index 1 is ttyUSB0.
    const std::vector<CPortRecord> vecRecords = ListPortRecords(m_roots);
    ASSERT_EQ(vecRecords.size(), 7u);
    const nlohmann::json json = nlohmann::json::parse(PortJson(vecRecords[1]));
    EXPECT_EQ(json.at("location"), "1-1.2");
    // The by-path link is reported as a full path in the dev root, not in the relative form stored
    // in the record.
    EXPECT_EQ(json.at("by_path"), Dev(kByPath));
    EXPECT_FALSE(json.contains("serial"));
    EXPECT_EQ(json.at("description"), Dev("ttyUSB0") + " " + kEmDash + " QinHeng UART, at 1-1.2");
    EXPECT_FALSE(nlohmann::json::parse(PortJson(vecRecords[0])).contains("location")) << "ttyS0 is on no USB";
}

// Windows: the place from SetupAPI, the port's own or, for a port its maker's bus driver made,
// its USB device's; one function of a composite adapter by its own.
TEST(LocationPortWindows, FindsThePlaceInSetupApiRecords)
{
    // A hub's location path; the adapters below it extend it with "#USB(n)".
    const std::string kHub = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)";
    // COM3 and COM5 carry their own location fields. COM7, COM8 and COM10 leave theirs empty and
    // give their USB device's instead, the last two fields; COM7 and COM8 are the two functions of
    // one adapter, marked USBMI(0) and USBMI(1).
    const std::vector<CPortRecord> vecRecords = WindowsPortRecords(
        {{"COM3", "USB-SERIAL CH340 (COM3)", "USB-SERIAL CH340", "wch.cn", "USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", "",
          "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "Port_#0002.Hub_#0001", "", ""},
         {"COM5", "Silicon Labs CP210x (COM5)", "CP210x", "Silicon Labs", "USB\\VID_10C4&PID_EA60\\0001", "",
          kHub + "#USB(1)", "Port_#0001.Hub_#0004", "", ""},
         {"COM7", "USB Serial Port (COM7)", "USB Serial Port", "FTDI", "FTDIBUS\\VID_0403+PID_6010+FT2232XA\\0000",
          "USB\\VID_0403&PID_6010&MI_00\\6&2A&0&0000", "", "", kHub + "#USB(2)#USBMI(0)", "0000.0014.0000.004.002.000.000.000.000"},
         {"COM8", "USB Serial Port (COM8)", "USB Serial Port", "FTDI", "FTDIBUS\\VID_0403+PID_6010+FT2232XB\\0000",
          "USB\\VID_0403&PID_6010&MI_01\\6&2A&0&0001", "", "", kHub + "#USB(2)#USBMI(1)", "0000.0014.0000.004.002.000.000.000.001"},
         {"COM10", "USB Serial Port (COM10)", "USB Serial Port", "FTDI", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
          "USB\\VID_0403&PID_6001\\A50285BI", "", "", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)", "Port_#0001.Hub_#0001"}},
        {});
    ASSERT_EQ(vecRecords.size(), 5u);
    // The location path is shown first, followed by the location information in parentheses.
    EXPECT_EQ(DescribePortRecord(vecRecords[4]), "COM10: USB Serial Port (COM10) " + kEmDash +
                                                     " FTDI, serial A50285BI, at PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1) "
                                                     "(Port_#0001.Hub_#0001)");
    // Each place is paired with the port names it must match, in record order; an empty list means
    // no match.
    const struct {
        std::string strAt;
        std::vector<std::string> vecFound;
    } aCases[] = {
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", {"COM3"}},
        {"pciroot(0)#pci(1400)#usbroot(0)#usb(2)", {"COM3"}},
        {"Port_#0001.Hub_#0001", {"COM10"}},
        {kHub + "#USB(1)", {"COM5"}},
        {kHub + "#USB(2)", {"COM7", "COM8"}},
        {kHub + "#USB(2)#USBMI(1)", {"COM8"}},
        {kHub, {}},  // a hub: not the adapters behind it
        {"Port_#0003.Hub_#0001", {}},
    };
    for (const auto& c : aCases) {
        std::vector<std::string> vecNames;
        // FindPorts returns every match; it does not resolve to one, so the ambiguous case with
        // two matches can be checked directly.
        for (const CPortRecord& record : FindPorts(vecRecords, {PortQueryKind::Location, c.strAt}))
            vecNames.push_back(record.strName);
        EXPECT_EQ(vecNames, c.vecFound) << c.strAt;
    }
    CFlashOptions options;
    options.query = {PortQueryKind::Location, kHub + "#USB(2)#USBMI(0)"};
    std::string strText;
    std::string strDetail;
    // Naming one function of the composite adapter, USBMI(0), picks COM7 alone, and it is opened
    // through the device-namespace path.
    ASSERT_TRUE(ResolveQueriedPort(vecRecords, options, strText, strDetail)) << strText << "\n" << strDetail;
    EXPECT_EQ(options.strPort, "COM7");
    EXPECT_EQ(options.strDevicePath, "\\\\.\\COM7");
}

// --- NAME=PORT ----------------------------------------------------------------------------------

TEST(FlashPortOptions, SlotNames)
{
    // Each row is parsed with fw.spb appended; a row with an error must be refused with text
    // containing it.
    const struct {
        std::vector<std::string> vecArgs;
        const char* pszError;  // nullptr: taken
        const char* pszName;
        const char* pszPort;
    } aCases[] = {
        {{"--port", "left=at:1-1.2"}, nullptr, "left", "at:1-1.2"},
        {{"--port=right=usb:A1"}, nullptr, "right", "usb:A1"},
        {{"--port", "Bay_1.a-2=COM3"}, nullptr, "Bay_1.a-2", "COM3"},
        {{"--port", "left=AT:1-1.2"}, nullptr, "left", "AT:1-1.2"},
        {{"--port", "COM3"}, nullptr, "", "COM3"},
        {{"--port", "left=at:"}, "at: needs the place", nullptr, nullptr},
        {{"--port", "left="}, "invalid port ''", nullptr, nullptr},
        {{"--port", "=COM3"}, "invalid port '=COM3'", nullptr, nullptr},
        {{"--port", "two words=COM3"}, "invalid port 'two words=COM3'", nullptr, nullptr},
        {{"--station", "--port", "a=COM1", "--port", "b=COM1"}, "port 'COM1' given twice", nullptr, nullptr},
        {{"--station", "--port", "a=COM1", "--port", "a=COM2"}, "slot name 'a' given twice", nullptr, nullptr},
        {{"--station", "--port", "COM2=COM1", "--port", "COM2"}, "slot name 'COM2' given twice", nullptr, nullptr},
    };
    for (const auto& c : aCases) {
        std::vector<std::string> vecArgs = c.vecArgs;
        vecArgs.push_back("fw.spb");
        // ParseCaseLine has already checked a refusal's text; an empty result means there is
        // nothing further to compare.
        const std::optional<CFlashOptions> options = ParseCaseLine(vecArgs, c.pszError);
        if (!options)
            continue;
        const std::string strCase = testing::PrintToString(c.vecArgs);
        EXPECT_EQ(options->strSlotName, c.pszName) << strCase;
        EXPECT_EQ(options->strPort, c.pszPort) << strCase;
    }
    // SlotLabel returns the part before "=" only when that part can be a name. "/dev/serial/x=y"
    // has a "/" before the "=", so the whole string is its label.
    EXPECT_EQ(SlotLabel("left=at:1-1.2"), "left");
    EXPECT_EQ(SlotLabel("at:1-1.2"), "at:1-1.2");
    EXPECT_EQ(SlotLabel("/dev/serial/x=y"), "/dev/serial/x=y");
#ifndef _WIN32
    // A device path is a path, whatever it holds.
    CFlashOptions options;
    std::string strError;
    // On non-Windows builds, a device path containing "=" is taken whole as the port, and it gets
    // no slot name.
    ASSERT_TRUE(ParseFlashOptions({"--port", "/dev/serial/x=y", "fw.spb"}, options, strError)) << strError;
    EXPECT_EQ(options.strSlotName, "");
    EXPECT_EQ(options.strDevicePath, "/dev/serial/x=y");
#endif
}

}  // namespace
