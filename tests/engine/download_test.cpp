// Whole runs: the real serial code, the worker thread and the simulated device behind COM1, on
// Linux and under Wine alike, with this thread playing the dialog's UI thread and the buttons
// pressed through the dialog's own handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/download.h"
#include "engine/download_context.h"
#include "engine/serial_port.h"
#include "tests/support/cpu_caps.h"
#include "tests/support/device_waits.h"
#include "tests/support/status_lines.h"
#include "tests/support/test_device.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class DownloadTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteTestImages(m_dir / "work", 11, m_strBoot, m_strFirmware);
        fs::current_path(m_dir / "work");
        m_ui.m_strFirmware = "fw.spb";
        m_ui.m_nPort = 0;
        g_szBootloaderPath[0] = '\0';
    }

    // A fresh device (as after a power cycle) on COM1, expecting strBoot (default: m_strBoot), with
    // short waits unless vecArgs names them.
    void StartDevice(std::vector<std::string> vecArgs, const std::string& strBoot = {})
    {
        WriteBinaryFile(m_dir / "expected-boot.sdb", strBoot.empty() ? m_strBoot : strBoot);
        fs::remove(m_dir / "received.bin");
        vecArgs.insert(vecArgs.end(), {"--bootloader", m_dev->DeviceFile("expected-boot.sdb"), "--out",
                                       m_dev->DeviceFile("received.bin"), "--idle-timeout", "120"});
        ASSERT_TRUE(m_dev->Start(WithShortWaits(std::move(vecArgs))));
    }

    // PROGRAM, through the dialog's handler; true when the run has started.
    bool Program()
    {
        m_ui.OnProgram();
        return IsDownloadBusy() != 0;
    }

    void Cancel() { m_ui.OnCancelButton(); }

    bool PumpUntilIdle(std::chrono::milliseconds timeout = 120s)
    {
        return m_ui.PumpUntil([] { return !IsDownloadBusy(); }, timeout);
    }

    bool PumpUntilLine(const std::string& strLine, std::chrono::milliseconds timeout = 60s)
    {
        return m_ui.PumpUntil([&] { return m_ui.HasLine(strLine); }, timeout);
    }

    void PumpFor(std::chrono::milliseconds duration)
    {
        m_ui.PumpUntil([] { return false; }, duration);
    }

    void ExpectAllClosed()
    {
        EXPECT_EQ(g_fpBootloader, nullptr);
        EXPECT_EQ(g_fpFirmware, nullptr);
        EXPECT_FALSE(g_SerialPort.IsOpen());
        EXPECT_EQ(g_nLoaderState.load(), LOADER_IDLE);
    }

    // The run a lost port ended: its failure box with the reason, the outcome, everything closed.
    void ExpectPortLostFailure()
    {
        ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u) << Describe();
        EXPECT_EQ(m_ui.m_vecBoxes[0].strText, "The serial port went away");
        EXPECT_EQ(m_ui.m_vecBoxes[0].nType, BOX_ICONEXCLAMATION);
        EXPECT_NE(m_ui.m_vecBoxes[0].strDetail.find("unplugged"), std::string::npos) << m_ui.m_vecBoxes[0].strDetail;
        EXPECT_TRUE(m_ui.HasLine("Serial port lost")) << Describe();
        const CRunFacts& facts = m_ui.RunFacts();
        EXPECT_EQ(facts.eOutcome, RunOutcome::TransferFailed);
        EXPECT_EQ(facts.strPortLost, m_ui.m_vecBoxes[0].strDetail);
        ExpectAllClosed();
    }

    // The facts of a run that programmed the device: every phase in its order, every block
    // acknowledged once.
    void ExpectProgrammedFacts(CheckMode eMode)
    {
        const CRunFacts& facts = m_ui.RunFacts();
        const long lBlocks = static_cast<long>((m_strFirmware.size() + 1023) / 1024);
        EXPECT_EQ(facts.eOutcome, RunOutcome::Programmed);
        EXPECT_EQ(facts.eStartFailure, ::StartFailure::None);
        EXPECT_EQ(facts.eCheckMode, eMode);
        EXPECT_EQ(facts.lBlocksAcked, lBlocks);
        EXPECT_EQ(facts.lBlocksSent, lBlocks);
        EXPECT_EQ(facts.nRetries, 0);
        EXPECT_EQ(facts.llImageBytes, static_cast<long long>(m_strFirmware.size()));
        EXPECT_EQ(facts.llBytesAcked, static_cast<long long>(m_strFirmware.size()));
        const long long llFrame = eMode == CheckMode::Crc16 ? 1029 : 1028;
        EXPECT_EQ(facts.llWireBytes, lBlocks * llFrame + 1) << "every frame once, and EOT";
        std::optional<std::chrono::steady_clock::time_point> tPrevious;
        for (int i = 0; i < RUN_PHASE_COUNT; ++i) {
            const CPhaseTimes& phase = facts.aPhases[i];
            ASSERT_TRUE(phase.tStart && phase.tEnd) << "phase " << i;
            EXPECT_LE(*phase.tStart, *phase.tEnd) << "phase " << i;
            if (tPrevious) {
                EXPECT_LE(*tPrevious, *phase.tStart) << "phase " << i << " began before the one before it ended";
            }
            tPrevious = phase.tEnd;
        }
    }

    // A complete run that must succeed, checked line by line and byte by byte.
    void ExpectSuccessfulRun(CheckMode eMode = CheckMode::Crc16)
    {
        const std::size_t nBlocks = (m_strFirmware.size() + 1023) / 1024;
        m_ui.m_vecBoxes.clear();
        ASSERT_TRUE(Program()) << Describe();
        ASSERT_TRUE(PumpUntilIdle()) << Describe();
        EXPECT_EQ(m_ui.m_vecLines, SuccessLines(nBlocks));
        ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u) << Describe();
        EXPECT_EQ(m_ui.m_vecBoxes[0].strText, "Download Successful");
        EXPECT_EQ(m_ui.m_vecBoxes[0].strCaption, "Loader Status");
        EXPECT_EQ(m_ui.m_vecBoxes[0].nType, static_cast<unsigned>(BOX_ICONINFORMATION));
        ExpectAllClosed();
        ASSERT_TRUE(m_dev->WaitForLine("simdev: run complete", 30s)) << Describe();
        EXPECT_EQ(m_dev->CountLines("simdev: bootloader matches"), 1);
        std::string strPadded = m_strFirmware;
        strPadded.resize(nBlocks * 1024, '\x1A');
        EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";
        ExpectProgrammedFacts(eMode);
    }

    void ExpectErrorBox(const std::string& strText)
    {
        ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strText, strText);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strCaption, "Loader Error");
        EXPECT_EQ(m_ui.m_vecBoxes[0].nType, static_cast<unsigned>(BOX_ICONEXCLAMATION));
    }

    std::string m_strBoot;
    std::string m_strFirmware;
};

TEST_F(DownloadTest, SuccessfulRun)
{
    StartDevice({});
    ExpectSuccessfulRun();
    // Nothing on the device's side saw the dialogue out of order.
    const auto vecLines = m_dev->Lines();
    EXPECT_NE(std::find(vecLines.begin(), vecLines.end(), "simdev: command 'erase_pfall e000'"), vecLines.end());
    EXPECT_NE(std::find(vecLines.begin(), vecLines.end(), "simdev: xmodem start crc"), vecLines.end());
}

// A receiver that asks for the 8-bit checksum (NAK, never "C") is served as one that asks for
// CRC-16; a large image takes the block number past 255.
class ChecksumReceiver : public DownloadTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(ChecksumReceiver, GetsTheWholeImage)
{
    m_strFirmware = MakePattern(GetParam(), 13);
    WriteBinaryFile(m_dir / "work" / "fw.spb", m_strFirmware);
    StartDevice({"--checksum"});
    ExpectSuccessfulRun(CheckMode::Checksum);
    EXPECT_EQ(m_dev->CountLines("simdev: xmodem start checksum"), 1) << Describe();
    EXPECT_EQ(m_dev->CountLines("simdev: block "), static_cast<int>((GetParam() + 1023) / 1024))
        << "every block accepted at the first attempt";
}

INSTANTIATE_TEST_SUITE_P(Download, ChecksumReceiver, testing::Values(std::size_t {2 * 1024 + 700}, std::size_t {300 * 1024 + 5}),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return info.param < 4096 ? std::string("SmallImage") : std::string("BlockNumberWraps");
                         });

TEST_F(DownloadTest, StatusLinesFollowTheButtonHandler)
{
    // The worker's first line is served only once the handler has written its own.
    StartDevice({});
    std::vector<std::string> vecAdded;
    m_ui.m_fnOnAdd = [&](const std::string& strLine) { vecAdded.push_back(strLine); };
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_GE(vecAdded.size(), 3u);
    EXPECT_EQ(vecAdded[0], "Initializing...");
    EXPECT_EQ(vecAdded[1], "Initializing...OK");
    EXPECT_EQ(vecAdded[2], "Polling...");
}

// The engine names the phase of each step's line itself, as it starts and once settled; no other
// line names one, not even a line of the run's end while it is in a phase ("Serial port lost").
struct StepPhaseCase {
    const char* pszName;
    std::vector<std::string> vecSimArgs;
    const char* pszLastLine;
};

void PrintTo(const StepPhaseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class StepPhases : public DownloadTest, public testing::WithParamInterface<StepPhaseCase> {};

TEST_P(StepPhases, ComeFromTheEngine)
{
    using Added = std::pair<std::string, std::optional<RunPhase>>;
    const std::vector<Added> vecSteps {{"Initializing...", std::nullopt},
                                       {"Initializing...OK", std::nullopt},
                                       {"Polling...", RunPhase::Poll},
                                       {"Polling...OK", RunPhase::Poll},
                                       {"Sending bootloader...", RunPhase::Bootloader},
                                       {"Sending bootloader...OK", RunPhase::Bootloader},
                                       {"Waiting for command prompt...", RunPhase::Prompt},
                                       {"Waiting for command prompt...OK", RunPhase::Prompt},
                                       {"Erasing flash memory...", RunPhase::Erase},
                                       {"Erasing flash memory...OK", RunPhase::Erase},
                                       {"Beginning XMODEM download...", RunPhase::StartRequest},
                                       {"Beginning XMODEM download...OK", RunPhase::StartRequest}};
    StartDevice(GetParam().vecSimArgs);
    ASSERT_TRUE(Program()) << Describe();
    ASSERT_TRUE(PumpUntilIdle()) << Describe();
    const std::vector<Added>& vecAdded = m_ui.m_vecAdded;
    ASSERT_GT(vecAdded.size(), vecSteps.size()) << Describe();
    EXPECT_TRUE(std::equal(vecSteps.begin(), vecSteps.end(), vecAdded.begin())) << Describe();
    for (std::size_t i = vecSteps.size(); i < vecAdded.size(); ++i)
        EXPECT_FALSE(vecAdded[i].second) << vecAdded[i].first << " is no step's line";
    EXPECT_EQ(vecAdded.back().first, GetParam().pszLastLine) << Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Download, StepPhases,
    testing::Values(StepPhaseCase {"Programmed", {}, "Programming complete"},
                    StepPhaseCase {"RetryLimit", {"--never-ack", "--start-interval-ms", "1000"},
                                   "Retry limit exceeded, exiting..."},
                    StepPhaseCase {"PortLost", {"--hangup-after", "1"}, "Serial port lost"}),
    [](const testing::TestParamInfo<StepPhaseCase>& info) { return std::string(info.param.pszName); });

TEST_F(DownloadTest, BootloaderFromTheFirstChoiceFolder)
{
    // The working directory has no image; the folder of the first file choice has it.
    fs::create_directories(m_dir / "first");
    const std::string strOther = MakePattern(3000, 21);
    WriteBinaryFile(m_dir / "first" / "kestrobin.sdb", strOther);
    ASSERT_TRUE(ComposeBootloaderPath(g_szBootloaderPath, (m_dir / "first").string()));
    fs::remove(m_dir / "work" / "kestrobin.sdb");
    StartDevice({}, strOther);
    ExpectSuccessfulRun();
}

TEST_F(DownloadTest, WorkingDirectoryImageComesFirst)
{
    fs::create_directories(m_dir / "first");
    WriteBinaryFile(m_dir / "first" / "kestrobin.sdb", MakePattern(3000, 21));
    ASSERT_TRUE(ComposeBootloaderPath(g_szBootloaderPath, (m_dir / "first").string()));
    StartDevice({});
    ExpectSuccessfulRun();
}

TEST_F(DownloadTest, ChooseFileThenProgram)
{
    // The chooser's pick moves the working directory to the image's folder, which holds the
    // bootloader too; the folder the program was in when the chooser was first used has none.
    fs::create_directories(m_dir / "images");
    WriteBinaryFile(m_dir / "images" / "kestrobin.sdb", m_strBoot);
    WriteBinaryFile(m_dir / "images" / "other.spb", m_strFirmware);
    fs::remove(m_dir / "work" / "kestrobin.sdb");
    g_bBootloaderPathSet = 0;
    m_ui.m_optChosen = (m_dir / "images" / "other.spb").string();
    m_ui.OnChooseFile();
    EXPECT_EQ(m_ui.m_strFirmware, "other.spb");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), m_dir / "images"));
    StartDevice({});
    ExpectSuccessfulRun();
}

struct StartFailureCase {
    const char* pszName;
    std::function<void(CFakeUi& ui, const CTestDevice& dev)> fnArrange;
    const char* pszBox;
    bool bDetail;  // the box offers the system's reason, naming the port's device
    ::StartFailure eWhich;
    const char* pszReason;  // found in the run's account of the failure ("": none; null: the absent port)
};

void PrintTo(const StartFailureCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class StartFailure : public DownloadTest, public testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailure, ShowsItsBoxAndLeavesNothingOpen)
{
    StartDevice({});
    GetParam().fnArrange(m_ui, *m_dev);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Program());
    testing::internal::GetCapturedStderr();
    ExpectErrorBox(GetParam().pszBox);
    if (GetParam().bDetail && !m_ui.m_vecBoxes.empty()) {
        EXPECT_NE(m_ui.m_vecBoxes[0].strDetail.find(m_dev->m_strAbsentPortName), std::string::npos)
            << m_ui.m_vecBoxes[0].strDetail;
    }
    EXPECT_TRUE(m_ui.m_vecLines.empty()) << "the dialog empties the list";
    ExpectAllClosed();
    const CRunFacts& facts = m_ui.RunFacts();
    EXPECT_EQ(facts.eOutcome, RunOutcome::StartFailed);
    EXPECT_EQ(facts.eStartFailure, GetParam().eWhich);
    const std::string strReason = GetParam().pszReason ? GetParam().pszReason : m_dev->m_strAbsentPortName;
    if (strReason.empty()) {
        EXPECT_EQ(facts.strStartDetail, "") << "no system call failed";
    } else {
        EXPECT_NE(facts.strStartDetail.find(strReason), std::string::npos) << facts.strStartDetail;
    }
    PumpFor(600ms);
    EXPECT_TRUE(m_dev->Lines().empty()) << "nothing reached the device\n" << Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Download, StartFailure,
    testing::Values(
        StartFailureCase {"NoBootloaderAnywhere", [](CFakeUi&, const CTestDevice&) { fs::remove("kestrobin.sdb"); },
                          "Cannot open 'kestrobin.sdb'", false, ::StartFailure::Bootloader, "kestrobin.sdb: "},
        StartFailureCase {"BootloaderIsAFolder",
                          [](CFakeUi&, const CTestDevice&) {
                              fs::remove("kestrobin.sdb");
                              fs::create_directory("kestrobin.sdb");
                          },
                          "Cannot open 'kestrobin.sdb'", false, ::StartFailure::Bootloader, "kestrobin.sdb: is a folder"},
        StartFailureCase {"EmptyFirmwareField", [](CFakeUi& ui, const CTestDevice&) { ui.m_strFirmware = ""; },
                          "Cannot open firmware file", false, ::StartFailure::Firmware, ": "},
        StartFailureCase {"FirmwareIsAFolder",
                          [](CFakeUi& ui, const CTestDevice&) {
                              fs::create_directory("dir.spb");
                              ui.m_strFirmware = "dir.spb";
                          },
                          "Cannot open firmware file", false, ::StartFailure::Firmware, "dir.spb: is a folder"},
        StartFailureCase {"NoPortSelected", [](CFakeUi& ui, const CTestDevice&) { ui.m_nPort = -1; },
                          "Serial port was not properly intialized!", false, ::StartFailure::Port, ""},
        StartFailureCase {"PortIndexPastCom9", [](CFakeUi& ui, const CTestDevice&) { ui.m_nPort = 9; },
                          "Serial port was not properly intialized!", false, ::StartFailure::Port, ""},
        StartFailureCase {"AbsentPort", [](CFakeUi& ui, const CTestDevice& dev) { ui.m_nPort = dev.m_nAbsentPort; },
                          "Serial port was not properly intialized!", true, ::StartFailure::Port, nullptr}),
    [](const testing::TestParamInfo<StartFailureCase>& info) { return std::string(info.param.pszName); });

TEST_F(DownloadTest, PortHeldByAnotherIsRefused)
{
    if (!m_dev->m_bExclusiveOpen)
        GTEST_SKIP() << "this system does not refuse a second opener of a serial port";
    StartDevice({});
    CSerialPort holder;
    ASSERT_EQ(holder.Open(0, 2, BAUD_115200), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Program());
    testing::internal::GetCapturedStderr();
    ExpectErrorBox("Serial port was not properly intialized!");
    ASSERT_FALSE(m_ui.m_vecBoxes.empty());
    EXPECT_NE(m_ui.m_vecBoxes[0].strDetail.find("another program holds the port"), std::string::npos)
        << "the box offers the reason";
    EXPECT_TRUE(m_ui.m_vecLines.empty());
    ExpectAllClosed();
    holder.Close();
}

TEST_F(DownloadTest, RunAfterAFailedStartSucceeds)
{
    StartDevice({});
    m_ui.m_strFirmware = "";
    EXPECT_FALSE(Program());
    ExpectErrorBox("Cannot open firmware file");
    m_ui.m_strFirmware = "fw.spb";
    ExpectSuccessfulRun();
}

struct CancelCase {
    const char* pszName;
    std::vector<std::string> vecSimArgs;
    const char* pszCancelAt;  // the wait begins with this line
    // The device's report of the loader's resend in that wait, and how many of its kind make one:
    // the wait has timed out at least once and goes on.
    const char* pszResent;
    int nResentCount;
};

void PrintTo(const CancelCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class CancelAtAWait : public DownloadTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelAtAWait, ClosesEverythingWithoutABox)
{
    StartDevice(GetParam().vecSimArgs);
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilLine(GetParam().pszCancelAt)) << Describe();
    ASSERT_TRUE(m_ui.PumpUntil([&] { return m_dev->CountLines(GetParam().pszResent) >= GetParam().nResentCount; }, 60s))
        << Describe();
    ASSERT_TRUE(IsDownloadBusy());
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
    EXPECT_TRUE(m_ui.m_vecBoxes.empty());
    EXPECT_LE(m_ui.m_vecLines.size(), 1u) << "the list was emptied; at most a last line came after";
    ExpectAllClosed();
    EXPECT_EQ(m_ui.RunFacts().eOutcome, RunOutcome::Cancelled);
    StartDevice({});
    ExpectSuccessfulRun();
}

INSTANTIATE_TEST_SUITE_P(
    Download, CancelAtAWait,
    testing::Values(CancelCase {"Poll", {"--silent-from", "poll"}, "Polling...", "simdev: poll ignored", 2},
                    CancelCase {"Prompt", {"--silent-from", "prompt"}, "Waiting for command prompt...", "simdev: command ''", 1},
                    CancelCase {"Erase", {"--silent-from", "erase"}, "Erasing flash memory...", "simdev: command ''", 1},
                    CancelCase {"XmodemStart", {"--silent-from", "xmodem"}, "Beginning XMODEM download...",
                                "simdev: command 'dlbinpf+b'", 2},
                    // Block 2 refused, resent, and refused again: the loader waits out that attempt.
                    CancelCase {"BetweenBlocks", {"--nak-first", "2", "--nak-block", "2"}, "Sending packet...FAILED",
                                "simdev: block 2 nak", 2}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.pszName); });

TEST_F(DownloadTest, CancelDuringUploadLetsTheUploadFinish)
{
    StartDevice({});
    m_ui.m_fnOnAdd = [&](const std::string& strLine) {
        if (strLine == "Sending bootloader...")
            Cancel();
    };
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilIdle(30s));
    m_ui.m_fnOnAdd = nullptr;
    EXPECT_TRUE(m_ui.m_vecBoxes.empty());
    ExpectAllClosed();
    EXPECT_TRUE(m_dev->WaitForLine("simdev: bootloader " + std::to_string(m_strBoot.size()) + " bytes", 10s))
        << "the whole image went out";
    EXPECT_EQ(m_dev->CountLines("simdev: command 'erase_pfall e000'"), 0) << "no step after the upload";
    StartDevice({});
    ExpectSuccessfulRun();
}

TEST_F(DownloadTest, PollAnswerAfterAnEchoMatches)
{
    // The echoed poll and the answer make three windows of two bytes, the last one "G\n".
    StartDevice({"--poll-echo"});
    ExpectSuccessfulRun();
}

TEST_F(DownloadTest, PollAnswerBehindAJunkByteNeverMatches)
{
    // The pair straddles two windows, after every resend.
    StartDevice({"--poll-junk"});
    ASSERT_TRUE(Program());
    ASSERT_TRUE(m_ui.PumpUntil([&] { return m_dev->CountLines("simdev: poll answered") >= 4; }, 30s))
        << "the poll is resent on each silence";
    PumpFor(100ms);
    ASSERT_FALSE(m_ui.m_vecLines.empty());
    EXPECT_EQ(m_ui.m_vecLines.back(), "Polling...");
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
    ExpectAllClosed();
}

TEST_F(DownloadTest, SilentPromptIsNudgedUntilCancel)
{
    StartDevice({"--silent-from", "prompt", "--timestamps"});
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilLine("Waiting for command prompt..."));
    ASSERT_TRUE(m_ui.PumpUntil([&] { return m_dev->CountLines("simdev: command ''") >= 4; }, 60s));
    EXPECT_EQ(m_ui.m_vecLines.back(), "Waiting for command prompt...");
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
    EXPECT_TRUE(m_ui.m_vecBoxes.empty());
    ExpectAllClosed();

    // Each resend follows a full read time-out (500 ms). The device stamps a resend when it
    // arrives: one that arrives late on a busy machine shortens the gap after it by as much as it
    // lengthens the one before, so the series is judged as a whole, with room for one late arrival,
    // and each gap only against a resend that did not wait at all.
    std::vector<long> vecTimes;
    for (const auto& strLine : m_dev->Lines())
        if (strLine.rfind("simdev: command '' @", 0) == 0)
            vecTimes.push_back(std::stol(strLine.substr(strLine.find('@') + 1)));
    ASSERT_GE(vecTimes.size(), 4u);
    const long nGaps = static_cast<long>(vecTimes.size()) - 1;
    EXPECT_GE(vecTimes.back() - vecTimes.front(), nGaps * 450 - 250) << nGaps << " resends";
    for (std::size_t i = 1; i < vecTimes.size(); ++i)
        EXPECT_GE(vecTimes[i] - vecTimes[i - 1], 200) << "resend " << i;
}

TEST_F(DownloadTest, PendingInputIsDrainedBeforeTheRun)
{
    // A stale "G\n" waiting in the port would end the poll at once; the device itself only
    // ever answers with a junk byte in front, which never matches.
    StartDevice({"--greeting", "G\\n", "--poll-junk"});
    ASSERT_TRUE(Program());
    ASSERT_TRUE(m_ui.PumpUntil([&] { return m_dev->CountLines("simdev: poll answered") >= 2; }, 30s));
    PumpFor(200ms);
    EXPECT_EQ(m_ui.m_vecLines.back(), "Polling...");
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
}

TEST_F(DownloadTest, DrainOfABusyLineIsBounded)
{
    // The line never falls silent: the drain gives up after its limit and the run goes on.
    StartDevice({"--chatter-ms", "100"});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Program()) << "the run starts although the line never fell silent";
    const auto elapsed = std::chrono::steady_clock::now() - start;
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
    EXPECT_GE(elapsed, std::chrono::milliseconds(DRAIN_LIMIT_MS));
    EXPECT_LT(elapsed, 60s);
    ExpectAllClosed();
}

TEST_F(DownloadTest, XmodemFailureIsReported)
{
    // The reads are counted one by one: a third start request, sent when block 1 is late on a
    // loaded machine, would take one of them. The device's own interval keeps it well away.
    StartDevice({"--never-ack", "--start-interval-ms", "1000"});
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilIdle());
    ExpectErrorBox("XMODEM Download Failure");
    ASSERT_FALSE(m_ui.m_vecLines.empty());
    EXPECT_EQ(m_ui.m_vecLines.back(), "Retry limit exceeded, exiting...");
    EXPECT_EQ(std::count(m_ui.m_vecLines.begin(), m_ui.m_vecLines.end(), "Sending packet...FAILED"), 3);
    ExpectAllClosed();
    const CRunFacts& facts = m_ui.RunFacts();
    EXPECT_EQ(facts.eOutcome, RunOutcome::TransferFailed);
    EXPECT_EQ(facts.lBlocksSent, 3);
    EXPECT_EQ(facts.lBlocksAcked, 0);
    EXPECT_EQ(facts.nRetries, 2);
    EXPECT_GE(facts.nNaks, 3) << "each attempt was refused";
    EXPECT_EQ(facts.nNaks + facts.nTimeouts, 18) << "six reads for each of three attempts, none an ACK";
    EXPECT_FALSE(facts.Phase(RunPhase::Transfer).tEnd) << "the transfer never completed";
}

TEST_F(DownloadTest, ResentBlocksAreCounted)
{
    // Block 2 is refused twice, then taken: the run succeeds with two resends on record.
    StartDevice({"--nak-first", "2", "--nak-block", "2"});
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u) << Describe();
    EXPECT_EQ(m_ui.m_vecBoxes[0].strText, "Download Successful");
    const CRunFacts& facts = m_ui.RunFacts();
    EXPECT_EQ(facts.eOutcome, RunOutcome::Programmed);
    EXPECT_EQ(facts.nRetries, 2);
    EXPECT_EQ(facts.lBlocksSent, 5);
    EXPECT_EQ(facts.lBlocksAcked, 3);
    EXPECT_EQ(facts.nNaks, 2);
    EXPECT_EQ(facts.nNaks + facts.nTimeouts, 12) << "two attempts of six reads without an ACK";
}

// A line that is gone for good (the device hung up, the adapter was pulled out) ends the run by
// itself with the failure box that says so, without a busy loop while it ends.
TEST_F(DownloadTest, DeviceHangingUpEndsTheRunWithAFailure)
{
    StartDevice({"--hangup-after", "1"});
    ASSERT_TRUE(Program());
    ASSERT_TRUE(m_ui.PumpUntil([&] { return m_dev->CountLines("simdev: hangup") > 0; }, 60s));
    const double dCpuStart = m_dev->ProcessCpuSeconds();
    ASSERT_TRUE(PumpUntilIdle(30s)) << "a dead line must not wait for CANCEL";
    if (kCheckCpuCaps && m_dev->m_bIdleOnDeadLine) {
        EXPECT_LT(m_dev->ProcessCpuSeconds() - dCpuStart, 0.8) << "a dead line must not turn the waits into a busy loop";
    }
    ExpectPortLostFailure();
}

// The adapter pulled out at each wait: the port's device goes away with the device's side. The
// run ends with the failure instead of waiting for CANCEL, and the re-plugged port works.
struct UnplugCase {
    const char* pszName;
    std::vector<std::string> vecSimArgs;
    const char* pszUnplugAt;  // the wait begins with this line
    // The device's report that shows the loader inside that wait, and how many of its kind make it.
    const char* pszInWait;
    int nInWaitCount;
    bool bWritesWhileWaiting;  // the wait resends; otherwise it only reads
};

void PrintTo(const UnplugCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class UnplugAtAWait : public DownloadTest, public testing::WithParamInterface<UnplugCase> {};

TEST_P(UnplugAtAWait, EndsWithAFailureAndTheNextRunSucceeds)
{
    if (!m_dev->m_bReadsFailOnDeadLine && !GetParam().bWritesWhileWaiting)
        GTEST_SKIP() << "only a read would find the line gone, and this system's reads just time out";
    StartDevice(GetParam().vecSimArgs);
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilLine(GetParam().pszUnplugAt)) << Describe();
    ASSERT_TRUE(m_ui.PumpUntil([&] { return m_dev->CountLines(GetParam().pszInWait) >= GetParam().nInWaitCount; }, 60s))
        << Describe();
    ASSERT_TRUE(IsDownloadBusy());
    m_dev->Stop();
    const double dCpuStart = m_dev->ProcessCpuSeconds();
    ASSERT_TRUE(PumpUntilIdle(30s)) << "an unplugged port must not wait for CANCEL; " << Describe();
    if (kCheckCpuCaps && m_dev->m_bIdleOnDeadLine) {
        EXPECT_LT(m_dev->ProcessCpuSeconds() - dCpuStart, 0.8) << "ending must not busy-loop";
    }
    ExpectPortLostFailure();
    StartDevice({});
    ExpectSuccessfulRun();
}

INSTANTIATE_TEST_SUITE_P(
    Download, UnplugAtAWait,
    testing::Values(UnplugCase {"Poll", {"--silent-from", "poll"}, "Polling...", "simdev: poll ignored", 2, true},
                    UnplugCase {"Prompt", {"--silent-from", "prompt"}, "Waiting for command prompt...", "simdev: command ''", 1,
                                true},
                    UnplugCase {"Erase", {"--silent-from", "erase"}, "Erasing flash memory...", "simdev: command ''", 1, true},
                    UnplugCase {"XmodemStart", {"--silent-from", "xmodem"}, "Beginning XMODEM download...",
                                "simdev: command 'dlbinpf+b'", 2, true},
                    // The line shows before the block goes out; the device's NAK shows it went.
                    UnplugCase {"AwaitingAnAck", {"--never-ack"}, "Sending packet 1", "simdev: block 1 nak", 1,
                                true},  // resends the block
                    UnplugCase {"AwaitingTheEndsAck", {"--no-eot-ack", "--runs", "0"}, "Sending packet 3",
                                "simdev: eot ignored", 1, false}),
    [](const testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.pszName); });

// Pulled out while the bootloader goes out: the upload stops at the first failed write.
TEST_F(DownloadTest, UnplugDuringTheUploadEndsTheRun)
{
    m_strBoot = MakePattern(256 * 1024, 17);  // about 22 s on a line paced at 115200 baud
    WriteBinaryFile(m_dir / "work" / "kestrobin.sdb", m_strBoot);
    StartDevice({"--baud", "115200"});
    ASSERT_TRUE(Program());
    ASSERT_TRUE(PumpUntilLine("Sending bootloader...")) << Describe();
    PumpFor(1s);
    ASSERT_TRUE(IsDownloadBusy());
    ASSERT_FALSE(m_ui.HasLine("Sending bootloader...OK")) << "the upload was over before the unplug";
    m_dev->Stop();
    ASSERT_TRUE(PumpUntilIdle(30s)) << Describe();
    ExpectPortLostFailure();
}

TEST(CancelRequest, LeavesAnIdleLoaderIdle)
{
    g_nLoaderState.store(LOADER_IDLE);
    EXPECT_EQ(CancelDownload(), 0);
    EXPECT_EQ(g_nLoaderState.load(), LOADER_IDLE);
    EXPECT_EQ(IsDownloadBusy(), 0);
    g_nLoaderState.store(LOADER_RUNNING);
    CancelDownload();
    EXPECT_EQ(g_nLoaderState.load(), LOADER_CANCEL);
    EXPECT_EQ(IsDownloadBusy(), 1);
    CancelDownload();
    EXPECT_EQ(g_nLoaderState.load(), LOADER_CANCEL);
    g_nLoaderState.store(LOADER_IDLE);
}

}  // namespace
