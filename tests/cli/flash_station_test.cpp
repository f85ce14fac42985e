// tarnwick-flash --station: board after board against simulated devices that appear and go away
// as a USB adapter would (the device's --link made and removed), several slots at once, the
// operator's Enter, and Ctrl+C wherever it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <thread>
#include <tuple>

#include "tests/support/fake_device_tree.h"
#include "tests/support/flash_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The --log records' board numbers, ports and outcomes, in the file's order.
std::vector<std::string> LogBoards(const fs::path& log)
{
    return PythonLines(
        "import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    o = json.loads(line)\n"
        "    print(\"%s|%s|%s\" % (o[\"board\"], o[\"port\"], o[\"outcome\"]))",
        {log.string()});
}

// The verdict lines of an output ("board N: ... in S.S s (N OK, N failed)"), their times replaced by
// "T"; a line that looks like one but is not well formed is marked.
std::vector<std::string> Verdicts(const std::string& strOut)
{
    std::vector<std::string> vecOut;
    for (const std::string& strLine : SplitLines(strOut)) {
        const std::size_t nBoard = strLine.find("board ");
        const std::size_t nIn = strLine.find(" in ");
        const std::size_t nEnd = strLine.find(" s (", nIn == std::string::npos ? 0 : nIn);
        if (nBoard == std::string::npos || nIn == std::string::npos || nEnd == std::string::npos)
            continue;
        const std::string strSeconds = strLine.substr(nIn + 4, nEnd - nIn - 4);
        const std::size_t nDot = strSeconds.find('.');
        const bool bSeconds = nDot != std::string::npos && nDot > 0 && nDot + 2 == strSeconds.size() &&
                              std::all_of(strSeconds.begin(), strSeconds.end(), [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
        const bool bTotals = strLine.size() > 8 && strLine.compare(strLine.size() - 8, 8, " failed)") == 0;
        if (bSeconds && bTotals)
            vecOut.push_back(strLine.substr(0, nIn) + " in T" + strLine.substr(nEnd));
        else
            vecOut.push_back("<malformed> " + strLine);
    }
    return vecOut;
}

TEST_F(FlashTest, PlugStationFlashesEachNewBoardOnce)
{
    const fs::path link = m_dir / "slot-a";
    const fs::path log = m_dir / "station.log";
    auto station = Flash({"--station", "--timeout", kBoardTimeout, "--log", log.string(), "--port", link.string(), "fw.spb"},
                         "station");
    ASSERT_TRUE(station->WaitForOutput("waiting for a board on " + link.string(), 30s)) << Describe(*station);

    // Board 2 stays plugged in after its run; board 3 never acknowledges a block.
    const std::vector<std::vector<std::string>> vecBoards {{}, {"--runs", "0"}, {"--never-ack"}, {}};
    for (std::size_t i = 0; i < vecBoards.size(); ++i) {
        auto vecArgs = vecBoards[i];
        vecArgs.insert(vecArgs.end(), {"--link", link.string()});
        auto board = StartExtraDevice(vecArgs);
        const std::string strVerdict = "board " + std::to_string(i + 1) + ": ";
        ASSERT_TRUE(station->WaitForOutput(strVerdict, 60s)) << Describe(*station);
        if (i == 1) {
            // Still there after its run: it goes on its own, the station waiting for it to leave
            // (that no board is flashed twice without leaving is the loop's test, on its clock).
            ASSERT_TRUE(board->WaitForLine("simdev: run complete", 30s)) << Describe(*station);
            EXPECT_EQ(board->CountLines("simdev: poll answered"), 1) << "polled again";
        }
        board.reset();  // unplugged (the link goes with the device)
        for (auto t = std::chrono::steady_clock::now(); CountOf(station->Stdout(), "waiting for a board") < static_cast<int>(i) + 2;) {
            ASSERT_LT(std::chrono::steady_clock::now() - t, 30s) << Describe(*station);
            std::this_thread::sleep_for(50ms);
        }
    }
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10s), 1) << "one board failed\n" << Describe(*station);
    const std::vector<std::string> vecExpected {"board 1: OK in T s (1 OK, 0 failed)", "board 2: OK in T s (2 OK, 0 failed)",
                                                "board 3: FAILED (timed-out) in T s (2 OK, 1 failed)",
                                                "board 4: OK in T s (3 OK, 1 failed)"};
    EXPECT_EQ(Verdicts(station->Stdout()), vecExpected) << Describe(*station);
    EXPECT_EQ(SplitLines(station->Stdout()).back(), "station: 4 boards, 3 OK, 1 failed");
    const std::string strPort = link.string();
    EXPECT_EQ(LogBoards(log), (std::vector<std::string> {"1|" + strPort + "|programmed", "2|" + strPort + "|programmed",
                                                         "3|" + strPort + "|timed-out", "4|" + strPort + "|programmed"}));
}

// A station whose every board would be refused the same way refuses itself at the start, as a
// single run does: exit status 2 and the reason on standard error, before any wait.
struct CStationRefusalCase {
    const char* pszName;
    // The arguments after --station and the ports; may arrange files in the test's folder.
    std::vector<std::string> (*pfnArrange)(const fs::path& dir);
    std::vector<const char*> vecStderr;  // each appears on standard error
};

void PrintTo(const CStationRefusalCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class StationRefusal : public FlashTest, public testing::WithParamInterface<std::tuple<CStationRefusalCase, int>> {};

TEST_P(StationRefusal, ExitsTwoBeforeAnyWait)
{
    const auto& [c, nSlots] = GetParam();
    std::vector<std::string> vecArgs {"--station"};
    for (int i = 0; i < nSlots; ++i)
        vecArgs.insert(vecArgs.end(), {"--port", "s" + std::to_string(i) + "=" + (m_dir / ("slot-" + std::to_string(i))).string()});
    const auto vecMore = c.pfnArrange(m_dir);
    vecArgs.insert(vecArgs.end(), vecMore.begin(), vecMore.end());
    auto station = Flash(vecArgs, "station");
    ASSERT_EQ(station->Wait(30s), 2) << Describe(*station);
    for (const char* psz : c.vecStderr)
        EXPECT_EQ(CountOf(station->Stderr(), psz), 1) << "once: '" << psz << "'\n" << Describe(*station);
    EXPECT_EQ(station->Stdout(), "") << "no wait, no verdict, no totals";
}

INSTANTIATE_TEST_SUITE_P(
    Flash, StationRefusal,
    testing::Combine(
        testing::Values(
            CStationRefusalCase {"ImageMissing", [](const fs::path&) -> std::vector<std::string> { return {"nosuch.spb"}; },
                                 {"Cannot open firmware file", "nosuch.spb: No such file"}},
            CStationRefusalCase {"BootloaderMissing", [](const fs::path&) -> std::vector<std::string> {
                                     return {"--bootloader", "nope.sdb", "fw.spb"};
                                 }, {"Cannot open 'nope.sdb'", "nope.sdb: No such file"}},
            CStationRefusalCase {"NoBootloaderAnywhere", [](const fs::path& dir) -> std::vector<std::string> {
                                     fs::remove(dir / "work" / "kestrobin.sdb");
                                     return {"fw.spb"};
                                 }, {"Cannot open 'kestrobin.sdb'"}},
            CStationRefusalCase {"Sha256Mismatch", [](const fs::path&) -> std::vector<std::string> {
                                     return {"--sha256", std::string(64, '0'), "fw.spb"};
                                 }, {"Firmware image does not match --sha256", ", expected 0000"}},
            CStationRefusalCase {"SerialNumberPastTheImage", [](const fs::path& dir) -> std::vector<std::string> {
                                     return {"--serial-number", "7", "--serial-at", "0x100000", "--serial-state",
                                             (dir / "serial.state").string(), "fw.spb"};
                                 }, {"Serial number does not fit the image"}}),
        testing::Values(1, 2)),
    [](const testing::TestParamInfo<std::tuple<CStationRefusalCase, int>>& info) {
        return std::string(std::get<0>(info.param).pszName) + (std::get<1>(info.param) == 1 ? "OneSlot" : "TwoSlots");
    });

// --port usb:SERIAL in a plug station: the adapter comes with each board, so it is looked for at
// every board in a device tree of the test's own (TARNWICK_DEVICE_ROOT): dev/ttyUSBn made and
// removed as a link to a simulated device, the kernel's and udev's records of it beside.
struct CUsbStationCase {
    const char* pszName;
    std::vector<int> vecAdapters;         // per board: how many adapters with the serial arrive at once
    std::vector<std::string> vecVerdicts;
    int nExit;
};

void PrintTo(const CUsbStationCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class UsbPlugStation : public FlashTest, public testing::WithParamInterface<CUsbStationCase> {
protected:
    // An adapter with serial number 0001 (as many a board's own USB chip has, all alike) plugged
    // in as dev/ttyUSBn, the device staying until it is unplugged.
    struct CAdapter {
        std::unique_ptr<CSimProcess> device;
        fs::path node;
        fs::path records[2];
    };
    CAdapter Plug(int n)
    {
        CAdapter adapter;
        adapter.device = StartExtraDevice({"--runs", "0"});
        const std::string strNumbers = "188:" + std::to_string(n);
        // udev keeps the record under the kernel's name of the node, here the pseudo-terminal's.
        const fs::path kernel = m_tree / "sys/class/tty" / fs::path(adapter.device->SlavePath()).filename();
        fs::create_directories(kernel);
        WriteBinaryFile(kernel / "dev", strNumbers + "\n");
        adapter.records[0] = kernel;
        adapter.records[1] = m_tree / "run/udev/data" / ("c" + strNumbers);
        WriteBinaryFile(adapter.records[1], "E:ID_BUS=usb\nE:ID_VENDOR_ENC=Acme\nE:ID_MODEL_ENC=Board\n"
                                            "E:ID_SERIAL_SHORT=0001\n");
        adapter.node = m_tree / "dev" / ("ttyUSB" + std::to_string(n));
        return adapter;
    }
    void Unplug(CAdapter& adapter)
    {
        fs::remove(adapter.node);
        adapter.device.reset();
        fs::remove_all(adapter.records[0]);
        fs::remove(adapter.records[1]);
    }

    const fs::path m_tree = m_dir / "tree";
};

TEST_P(UsbPlugStation, LooksForTheAdapterAtEveryBoard)
{
    const CUsbStationCase& c = GetParam();
    for (const char* pszDir : {"dev", "sys/class/tty", "run/udev/data"})
        fs::create_directories(m_tree / pszDir);
    const fs::path log = m_dir / "station.log";
    auto station = Flash({"--station", "--log", log.string(), "--port", "usb:0001", "fw.spb"}, "station",
                         {{"TARNWICK_DEVICE_ROOT", m_tree.string()}});
    ASSERT_TRUE(station->WaitForOutput("waiting for a board on usb:0001", 30s)) << Describe(*station);
    std::vector<std::string> vecLog;
    for (std::size_t i = 0; i < c.vecAdapters.size(); ++i) {
        std::vector<CAdapter> vecPlugged;
        for (int n = 0; n < c.vecAdapters[i]; ++n)
            vecPlugged.push_back(Plug(n));
        for (CAdapter& adapter : vecPlugged)  // all at once, after their records
            fs::create_symlink(adapter.device->SlavePath(), adapter.node);
        ASSERT_TRUE(station->WaitForOutput("board " + std::to_string(i + 1) + ": ", 60s)) << Describe(*station);
        // One adapter: its board flashed. Two adapters at once: neither touched, the verdict
        // coming before any port was opened.
        const bool bOne = vecPlugged.size() == 1;
        if (bOne) {
            ASSERT_TRUE(vecPlugged[0].device->WaitForLine("simdev: poll answered", 30s)) << Describe(*station);
        }
        for (CAdapter& adapter : vecPlugged)
            EXPECT_EQ(adapter.device->CountLines("simdev: poll answered"), bOne ? 1 : 0) << Describe(*station);
        vecLog.push_back(std::to_string(i + 1) + "|" + (bOne ? vecPlugged[0].node.string() + "|programmed"
                                                              : std::string("usb:0001|start-failed")));
        for (CAdapter& adapter : vecPlugged)
            Unplug(adapter);
        for (auto t = std::chrono::steady_clock::now(); CountOf(station->Stdout(), "waiting for a board") < static_cast<int>(i) + 2;) {
            ASSERT_LT(std::chrono::steady_clock::now() - t, 30s) << Describe(*station);
            std::this_thread::sleep_for(50ms);
        }
    }
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10s), c.nExit) << Describe(*station);
    EXPECT_EQ(Verdicts(station->Stdout()), c.vecVerdicts) << Describe(*station);
    EXPECT_EQ(LogBoards(log), vecLog);
    const int nOk = static_cast<int>(std::count(c.vecAdapters.begin(), c.vecAdapters.end(), 1));
    const int nBoards = static_cast<int>(c.vecAdapters.size());
    EXPECT_EQ(SplitLines(station->Stdout()).back(), "station: " + std::to_string(nBoards) + " boards, " +
                                                         std::to_string(nOk) + " OK, " + std::to_string(nBoards - nOk) +
                                                         " failed");
    if (nOk < nBoards) {
        EXPECT_NE(station->Stderr().find("2 USB adapters with serial number '0001'"), std::string::npos) << Describe(*station);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FakeTree, UsbPlugStation,
    testing::Values(CUsbStationCase {"OneAdapterPerBoard", {1, 1},
                                     {"board 1: OK in T s (1 OK, 0 failed)", "board 2: OK in T s (2 OK, 0 failed)"}, 0},
                    CUsbStationCase {"TwoAdaptersAtOnceFailThatBoard", {2, 1},
                                     {"board 1: FAILED (start-failed) in T s (0 OK, 1 failed)",
                                      "board 2: OK in T s (1 OK, 1 failed)"},
                                     1}),
    [](const testing::TestParamInfo<CUsbStationCase>& info) { return std::string(info.param.pszName); });

// --port NAME=at:LOCATION, two slots of a plug station wired to two sockets: adapters with no
// serial number at all, each board found by where it is plugged in, told by its slot's name in
// the lines and the records.
TEST_F(FlashTest, NamedSlotsFindBoardsByPlace)
{
    const fs::path tree = m_dir / "tree";
    for (const char* pszDir : {"dev", "sys/class/tty", "run/udev/data"})
        fs::create_directories(tree / pszDir);
    const fs::path log = m_dir / "station.log";
    auto station = Flash({"--station", "--log", log.string(), "--port", "left=at:1-1.2", "--port", "right=at:1-1.3",
                          "fw.spb"},
                         "station", {{"TARNWICK_DEVICE_ROOT", tree.string()}});
    ASSERT_TRUE(station->WaitForOutput("[left] waiting for a board on at:1-1.2", 30s)) << Describe(*station);
    ASSERT_TRUE(station->WaitForOutput("[right] waiting for a board on at:1-1.3", 30s)) << Describe(*station);

    std::vector<std::unique_ptr<CSimProcess>> vecBoards;
    const char* const aszPlaces[] = {"1-1.2", "1-1.3"};
    for (int n = 0; n < 2; ++n) {
        vecBoards.push_back(StartExtraDevice({"--runs", "0"}));
        const std::string strKernel = fs::path(vecBoards.back()->SlavePath()).filename().string();
        const std::string strNumbers = "188:" + std::to_string(n);
        WriteBinaryFile(PlaceUsbTty(tree / "sys", strKernel, aszPlaces[n], "1.0", false) / "dev", strNumbers + "\n");
        WriteBinaryFile(tree / "run/udev/data" / ("c" + strNumbers), "E:ID_BUS=usb\nE:ID_VENDOR_ENC=QinHeng\n");
        fs::create_symlink(vecBoards.back()->SlavePath(), tree / "dev" / ("ttyUSB" + std::to_string(n)));
    }
    ASSERT_TRUE(station->WaitForOutput("[left] board 1: OK", 60s)) << Describe(*station);
    ASSERT_TRUE(station->WaitForOutput("[right] board 1: OK", 60s)) << Describe(*station);
    for (auto& board : vecBoards)
        EXPECT_EQ(board->CountLines("simdev: poll answered"), 1) << Describe(*station);
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10s), 0) << Describe(*station);
    auto vecLog = PythonLines(
        "import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    o = json.loads(line)\n"
        "    print(\"%s|%s|%s|%s\" % (o[\"slot\"], o[\"port\"].rsplit(\"/\", 1)[-1], o[\"adapter\"][\"location\"], o[\"outcome\"]))",
        {log.string()});
    std::sort(vecLog.begin(), vecLog.end());
    EXPECT_EQ(vecLog, (std::vector<std::string> {"left|ttyUSB0|1-1.2|programmed", "right|ttyUSB1|1-1.3|programmed"}));
}

TEST_F(FlashTest, EnterStationWaitsForTheOperator)
{
    StartDevice({"--runs", "0"});  // the fixture's adapter stays plugged in
    auto station = Flash({"--station=enter", "--port", Port(), "fw.spb"}, "station", {}, true);
    ASSERT_TRUE(station->WaitForOutput("board 1: OK", 60s)) << Describe(*station);
    ASSERT_TRUE(station->WaitForOutput("press Enter for the next board", 10s)) << Describe(*station);
    // The device reports its run after the ACK that ended it, so maybe after the station's verdict.
    // (That no board comes before Enter is the loop's test.)
    ASSERT_TRUE(m_sim->WaitForLine("simdev: run complete", 30s)) << Describe(*station);
    EXPECT_EQ(m_sim->CountLines("simdev: run complete"), 1);
    station->WriteStdin("\n");
    ASSERT_TRUE(station->WaitForOutput("board 2: OK", 60s)) << Describe(*station);
    EXPECT_TRUE(m_sim->WaitForLine("simdev: run complete", 30s, 2)) << Describe(*station);
    EXPECT_EQ(m_sim->CountLines("simdev: run complete"), 2);
    station->CloseStdin();  // no more boards
    ASSERT_EQ(station->Wait(10s), 0) << Describe(*station);
    EXPECT_EQ(SplitLines(station->Stdout()).back(), "station: 2 boards, 2 OK, 0 failed");
}

TEST_F(FlashTest, TwoSlotsAtOnceOneFailing)
{
    const fs::path linkA = m_dir / "slot-a";
    const fs::path linkB = m_dir / "slot-b";
    const fs::path log = m_dir / "slots.log";
    auto station = Flash({"--station", "--timeout", kBoardTimeout, "--log", log.string(), "--port", linkA.string(), "--port",
                          linkB.string(), "fw.spb"},
                         "station");
    auto boardA = StartExtraDevice({"--link", linkA.string()});
    auto boardB = StartExtraDevice({"--never-ack", "--link", linkB.string()});
    const std::string strA = "[" + linkA.string() + "] ";
    const std::string strB = "[" + linkB.string() + "] ";
    ASSERT_TRUE(station->WaitForOutput(strA + "board 1: OK", 60s)) << Describe(*station);
    ASSERT_TRUE(station->WaitForOutput(strB + "board 1: FAILED (timed-out)", 60s)) << Describe(*station);
    ASSERT_TRUE(boardA->WaitForExit(10s));
    boardB.reset();
    // Slot A goes on after slot B failed: a second board there.
    boardA = StartExtraDevice({"--link", linkA.string()});
    ASSERT_TRUE(station->WaitForOutput(strA + "board 2: OK in", 60s)) << Describe(*station);
    station->Signal(SIGINT);  // to the parent alone: it passes it on
    ASSERT_EQ(station->Wait(10s), 1) << Describe(*station);
    for (const std::string& strLine : SplitLines(station->Stdout()))
        EXPECT_TRUE(strLine.rfind(strA, 0) == 0 || strLine.rfind(strB, 0) == 0) << strLine;
    EXPECT_NE(station->Stdout().find(strA + "station: 2 boards, 2 OK, 0 failed"), std::string::npos) << Describe(*station);
    EXPECT_NE(station->Stdout().find(strB + "station: 1 board, 0 OK, 1 failed"), std::string::npos) << Describe(*station);
    auto vecLog = LogBoards(log);
    std::sort(vecLog.begin(), vecLog.end());
    EXPECT_EQ(vecLog, (std::vector<std::string> {"1|" + linkA.string() + "|programmed", "1|" + linkB.string() + "|timed-out",
                                                 "2|" + linkA.string() + "|programmed"}));
}

// --json with slots: every line of the parent is a child's object with its "slot"; each board's
// object carries the record its --log line holds.
TEST_F(FlashTest, TwoSlotsInJsonCarryTheSlot)
{
    const fs::path linkA = m_dir / "slot-a";
    const fs::path linkB = m_dir / "slot-b";
    auto station = Flash({"--station", "--json", "--port", linkA.string(), "--port", linkB.string(), "fw.spb"}, "station");
    auto boardA = StartExtraDevice({"--link", linkA.string()});
    auto boardB = StartExtraDevice({"--link", linkB.string()});
    for (auto t = std::chrono::steady_clock::now(); CountOf(station->Stdout(), "\"type\":\"board\"") < 2;) {
        ASSERT_LT(std::chrono::steady_clock::now() - t, 60s) << Describe(*station);
        std::this_thread::sleep_for(50ms);
    }
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10s), 0) << Describe(*station);
    auto vecLines = PythonLines(
        "import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    o = json.loads(line)\n"
        "    if o[\"type\"] in (\"board\", \"totals\"):\n"
        "        print(o[\"slot\"], o[\"type\"], o.get(\"outcome\"), o.get(\"record\", {}).get(\"port\"))\n"
        "    elif \"slot\" not in o:\n"
        "        print(\"no slot:\", line)",
        {(m_dir / "station.out").string()});
    std::sort(vecLines.begin(), vecLines.end());
    EXPECT_EQ(vecLines, (std::vector<std::string> {linkA.string() + " board programmed " + linkA.string(),
                                                   linkA.string() + " totals None None",
                                                   linkB.string() + " board programmed " + linkB.string(),
                                                   linkB.string() + " totals None None"}))
        << Describe(*station);
}

// --- Ctrl+C ---------------------------------------------------------------------------------------

TEST_F(FlashTest, CtrlCInAWaitEndsAtOnce)
{
    const fs::path link = m_dir / "slot-a";
    auto station = Flash({"--station", "--port", link.string(), "fw.spb"}, "station");
    ASSERT_TRUE(station->WaitForOutput("waiting for a board", 30s)) << Describe(*station);
    const auto tSignal = std::chrono::steady_clock::now();
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10s), 0) << "no board failed\n" << Describe(*station);
    // The wait looks for Ctrl+C ten times a second; the rest is room for a loaded machine to end
    // the process and see it end.
    EXPECT_LT(std::chrono::steady_clock::now() - tSignal, 5s);
    EXPECT_EQ(SplitLines(station->Stdout()).back(), "station: 0 boards, 0 OK, 0 failed");
}

TEST_F(FlashTest, CtrlCInABoardCancelsItThenTotals)
{
    StartDevice({"--erase-ms", "5000", "--runs", "0"});
    auto station = Flash({"--station=enter", "--json", "--port", Port(), "fw.spb"}, "station", {}, true);
    ASSERT_TRUE(m_sim->WaitForLine("simdev: command 'erase_pfall e000'", 60s)) << Describe(*station);
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(10s), 1) << Describe(*station);
    EXPECT_EQ(m_sim->CountLines("simdev: xmodem start"), 0) << "nothing after the cancel";
    const auto vecLines = PythonLines(
        "import json,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    o = json.loads(line)\n"
        "    if o[\"type\"] in (\"result\", \"board\", \"totals\"):\n"
        "        print(o[\"type\"], o.get(\"outcome\"), o.get(\"exit\"), o.get(\"failed\"))",
        {(m_dir / "station.out").string()});
    EXPECT_EQ(vecLines, (std::vector<std::string> {"result cancelled 130 None", "board cancelled None 1",
                                                   "totals None None 1"}))
        << Describe(*station);
}

}  // namespace
