// Whole runs: the real serial code, the worker thread and the simulated device on a pty, with
// this thread playing the dialog's UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "download.h"
#include "download_context.h"
#include "engine_fixture.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The status list a clean run leaves, in order; the firmware is 2 KiB + 700 bytes, which takes
// three 1024-byte blocks, so the last send line names packet 3.
const std::vector<std::string> kSuccessLines = {
    "Initializing...OK",      "Polling...OK",
    "Sending bootloader...OK", "Waiting for command prompt...OK",
    "Erasing flash memory...OK", "Beginning XMODEM download...OK",
    "Sending packet 3",       "Programming complete",
};

// CPU time of the whole process, across all threads, in seconds. Comparing it over a stretch of
// wall time tells a blocking wait from one that spins.
double ProcessCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Each test runs in a private work folder that becomes the working directory. It holds the
// bootloader under its fixed name and a three-block firmware file, and the dialog's fields point
// at that firmware and at port index 0 (COM1).
class DownloadTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The old directory is saved so TearDown can return to it; the loader opens both images by
        // relative name, so the work folder must be current.
        m_oldCwd = fs::current_path();
        fs::create_directories(m_dir / "work");
        fs::current_path(m_dir / "work");
        m_strBoot = MakePattern(4096, 11);
        m_strFirmware = MakePattern(2 * 1024 + 700, 12);  // three blocks, the last one short
        WriteBinaryFile(m_dir / "work" / "kestrobin.sdb", m_strBoot);
        WriteBinaryFile(m_dir / "work" / "fw.spb", m_strFirmware);
        m_ui.m_strFirmware = "fw.spb";
        m_ui.m_nPort = 0;
        // Clears the first-choice path so one left by an earlier test cannot supply the
        // bootloader.
        g_szBootloaderPath[0] = '\0';
    }

    void TearDown() override
    {
        // Any run still going is waited out first, so it is not left holding files or the port
        // while the directory changes and the device process goes away.
        m_ui.PumpUntil([] { return !IsDownloadBusy(); }, 30s);
        fs::current_path(m_oldCwd);
        m_sim.reset();
        EngineTest::TearDown();
    }

    // A fresh device (as after a power cycle) on COM1.
    CSimProcess& StartDevice(std::vector<std::string> vecArgs, const std::string& strBoot = {})
    {
        // The device compares the bootloader it receives against this file and logs "bootloader
        // matches"; an empty strBoot means the fixture's own image.
        WriteBinaryFile(m_dir / "expected-boot.sdb", strBoot.empty() ? m_strBoot : strBoot);
        vecArgs.insert(vecArgs.end(), {"--bootloader", (m_dir / "expected-boot.sdb").string(), "--out",
                                       (m_dir / "received.bin").string(), "--idle-timeout", "60"});
        m_sim.reset();
        m_env.reset();  // restore before setting again, or the old value would come back
        m_sim = std::make_unique<CSimProcess>(SIMDEV_PATH, vecArgs);
        // The loader finds COM1's device through this variable, which here names the new device's
        // pty slave.
        m_env = std::make_unique<CScopedEnv>("TARNWICK_COM1", m_sim->SlavePath());
        return *m_sim;
    }

    // What the PROGRAM button does around StartDownload.
    int Program()
    {
        // Mirrors the handler: "Initializing..." goes up before StartDownload, and the OK form
        // only after it returns 0. The final list keeps only the OK form (see kSuccessLines). A
        // non-zero return empties the list and gives 1, which the tests read as a failed start.
        m_ui.StatusReset();
        m_ui.StatusAdd("Initializing...");
        if (StartDownload(&m_ui) != 0) {
            m_ui.StatusReset();
            return 1;
        }
        m_ui.StatusAdvance();
        m_ui.StatusAdd("Initializing...OK");
        return 0;
    }

    // What the CANCEL button does.
    void Cancel()
    {
        // Cancel only requests; the worker notices the changed state and closes things itself, so
        // callers must pump until idle before checking.
        CancelDownload();
        m_ui.StatusReset();
    }

    bool PumpUntilIdle(std::chrono::milliseconds timeout = 120s)
    {
        // Pumping serves the status lines the worker queues; the result is false if the timeout
        // passes while the loader is still busy.
        return m_ui.PumpUntil([] { return !IsDownloadBusy(); }, timeout);
    }

    bool PumpUntilLine(const std::string& strLine, std::chrono::milliseconds timeout = 60s)
    {
        return m_ui.PumpUntil([&] { return m_ui.HasLine(strLine); }, timeout);
    }

    void PumpFor(std::chrono::milliseconds duration)
    {
        // A predicate that never holds turns PumpUntil into a timed pump that keeps serving the
        // worker for the whole duration.
        m_ui.PumpUntil([] { return false; }, duration);
    }

    // Every run, however it ends, must leave both image files closed, the port closed and the
    // state back at LOADER_IDLE.
    void ExpectAllClosed()
    {
        EXPECT_EQ(g_fpBootloader, nullptr);
        EXPECT_EQ(g_fpFirmware, nullptr);
        EXPECT_FALSE(g_SerialPort.IsOpen());
        EXPECT_EQ(g_nLoaderState.load(), LOADER_IDLE);
    }

    // A complete run that must succeed, checked line by line and byte by byte.
    void ExpectSuccessfulRun(CSimProcess& sim)
    {
        // Cleared so the single box checked below is this run's.
        m_ui.m_vecBoxes.clear();
        ASSERT_EQ(Program(), 0);
        ASSERT_TRUE(PumpUntilIdle());
        EXPECT_EQ(m_ui.m_vecLines, kSuccessLines);
        ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strText, "Download Successful");
        EXPECT_EQ(m_ui.m_vecBoxes[0].strCaption, "Loader Status");
        EXPECT_EQ(m_ui.m_vecBoxes[0].nType, MB_ICONINFORMATION);
        ExpectAllClosed();
        ASSERT_TRUE(sim.WaitForLine("simdev: run complete", 30s));
        EXPECT_EQ(sim.CountLines("simdev: bootloader matches"), 1);
        // The device stores whole blocks: 2748 firmware bytes padded with 0x1A, the XMODEM fill
        // byte, up to 3 × 1024 = 3072.
        std::string strPadded = m_strFirmware;
        strPadded.resize(3 * 1024, '\x1A');
        EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";
    }

    void ExpectErrorBox(const std::string& strText)
    {
        ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strText, strText);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strCaption, "Loader Error");
        EXPECT_EQ(m_ui.m_vecBoxes[0].nType, MB_ICONEXCLAMATION);
    }

    fs::path m_oldCwd;
    std::string m_strBoot;
    std::string m_strFirmware;
    std::unique_ptr<CSimProcess> m_sim;
    std::unique_ptr<CScopedEnv> m_env;
};

TEST_F(DownloadTest, SuccessfulRun)
{
    auto& sim = StartDevice({});
    ExpectSuccessfulRun(sim);
    // Nothing on the device's side saw the dialogue out of order.
    const auto vecLines = sim.Lines();
    // The erase command and the CRC start on the device's side show the dialogue reached both
    // steps in order.
    EXPECT_NE(std::find(vecLines.begin(), vecLines.end(), "simdev: command 'erase_pfall e000'"), vecLines.end());
    EXPECT_NE(std::find(vecLines.begin(), vecLines.end(), "simdev: xmodem start crc"), vecLines.end());
}

TEST_F(DownloadTest, StatusLinesFollowTheButtonHandler)
{
    // The worker's first line is served only once the handler has written its own.
    StartDevice({});
    std::vector<std::string> vecAdded;
    // The hook sees every added line, including ones the final list no longer shows, so the order
    // of the first three can be checked.
    m_ui.m_fnOnAdd = [&](const std::string& strLine) { vecAdded.push_back(strLine); };
    ASSERT_EQ(Program(), 0);
    ASSERT_TRUE(PumpUntilIdle());
    ASSERT_GE(vecAdded.size(), 3u);
    EXPECT_EQ(vecAdded[0], "Initializing...");
    EXPECT_EQ(vecAdded[1], "Initializing...OK");
    EXPECT_EQ(vecAdded[2], "Polling...");
}

TEST_F(DownloadTest, BootloaderFromTheFirstChoiceFolder)
{
    // Working directory without the image; the folder of the first file choice has it.
    fs::create_directories(m_dir / "first");
    const std::string strOther = MakePattern(3000, 21);
    WriteBinaryFile(m_dir / "first" / "kestrobin.sdb", strOther);
    // Sets the first-choice path the loader falls back to; snprintf cuts the path to the buffer.
    std::snprintf(g_szBootloaderPath, sizeof g_szBootloaderPath, "%s", (m_dir / "first" / "kestrobin.sdb").c_str());
    // Removing the working-directory copy forces the fallback; the device expects strOther, so a
    // match proves which image went.
    fs::remove(m_dir / "work" / "kestrobin.sdb");
    auto& sim = StartDevice({}, strOther);
    ASSERT_EQ(Program(), 0);
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(m_ui.m_vecLines, kSuccessLines);
    ASSERT_TRUE(sim.WaitForLine("simdev: run complete", 30s));
    EXPECT_EQ(sim.CountLines("simdev: bootloader matches"), 1) << "the image of the first-choice folder was sent";
}

TEST_F(DownloadTest, WorkingDirectoryImageComesFirst)
{
    // Both folders hold an image, but the device expects m_strBoot, the working-directory one, so
    // a matching run shows that one is tried first.
    fs::create_directories(m_dir / "first");
    WriteBinaryFile(m_dir / "first" / "kestrobin.sdb", MakePattern(3000, 21));
    std::snprintf(g_szBootloaderPath, sizeof g_szBootloaderPath, "%s", (m_dir / "first" / "kestrobin.sdb").c_str());
    auto& sim = StartDevice({});
    ExpectSuccessfulRun(sim);
}

struct StartFailureCase {
    const char* pszName;
    std::function<void()> fnArrange;
    const char* pszBox;
};

TEST_F(DownloadTest, StartFailuresShowTheirBoxAndLeaveNothingOpen)
{
    // Declared outside the table because the holder case's lambda fills it by reference, and the
    // loop checks it afterwards for the box's detail.
    std::unique_ptr<CSerialPort> pHolder;
    const StartFailureCase aCases[] = {
        {"no bootloader anywhere", [] { fs::remove("kestrobin.sdb"); }, "Cannot open 'kestrobin.sdb'"},
        {"bootloader is a folder",
         [] {
             fs::remove("kestrobin.sdb");
             fs::create_directory("kestrobin.sdb");
         },
         "Cannot open 'kestrobin.sdb'"},
        {"empty firmware field", [this] { m_ui.m_strFirmware = ""; }, "Cannot open firmware file"},
        {"firmware is a folder",
         [this] {
             fs::create_directory("dir.spb");
             m_ui.m_strFirmware = "dir.spb";
         },
         "Cannot open firmware file"},
        {"no port selected", [this] { m_ui.m_nPort = -1; }, "Serial port was not properly intialized!"},
        {"port index past COM9", [this] { m_ui.m_nPort = 9; }, "Serial port was not properly intialized!"},
        {"port held by another",
         [&] {
             pHolder = std::make_unique<CSerialPort>();
             ASSERT_EQ(pHolder->Open(0, 2, BAUD_115200), 0);
         },
         "Serial port was not properly intialized!"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Each case rebuilds the work folder and resets the fields, undoing the previous case's
        // removed files, new folders and changed port.
        fs::current_path(m_dir);
        fs::remove_all(m_dir / "work");
        fs::create_directories(m_dir / "work");
        fs::current_path(m_dir / "work");
        WriteBinaryFile(m_dir / "work" / "kestrobin.sdb", m_strBoot);
        WriteBinaryFile(m_dir / "work" / "fw.spb", m_strFirmware);
        m_ui.m_strFirmware = "fw.spb";
        m_ui.m_nPort = 0;
        m_ui.m_vecBoxes.clear();
        // COM1 points at the fixture's own pty here, not at a simulated device; every case is
        // expected to fail before any dialogue.
        CScopedEnv env("TARNWICK_COM1", m_pty.SlavePath());
        c.fnArrange();
        // The error text written to stderr is captured and dropped to keep the test log quiet.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Program(), 1);
        testing::internal::GetCapturedStderr();
        ExpectErrorBox(c.pszBox);
        EXPECT_TRUE(m_ui.m_vecLines.empty()) << "the dialog empties the list";
        ExpectAllClosed();
        // Only the holder case sets pHolder; resetting it releases COM1 before the next case.
        if (pHolder) {
            EXPECT_NE(m_ui.m_vecBoxes[0].strDetail.find("another program holds the port"), std::string::npos)
                << "the box offers the reason";
            pHolder.reset();
        }
    }
}

struct CancelCase {
    const char* pszName;
    std::vector<std::string> vecSimArgs;
    const char* pszCancelAt;  // cancel once this line is shown and the worker is waiting
};

TEST_F(DownloadTest, CancelAtEveryWaitClosesEverythingWithoutABox)
{
    const CancelCase aCases[] = {
        {"poll", {"--silent-from", "poll"}, "Polling..."},
        {"prompt", {"--silent-from", "prompt"}, "Waiting for command prompt..."},
        {"erase", {"--silent-from", "erase"}, "Erasing flash memory..."},
        {"xmodem start", {"--silent-from", "xmodem"}, "Beginning XMODEM download..."},
        {"between blocks", {"--nak-first", "2", "--nak-block", "2"}, "Sending packet...FAILED"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts a device that stays silent, or refuses, from the named step onward, so
        // the loader sits in that step's wait.
        StartDevice(c.vecSimArgs);
        m_ui.m_vecBoxes.clear();
        ASSERT_EQ(Program(), 0);
        ASSERT_TRUE(PumpUntilLine(c.pszCancelAt));
        PumpFor(1200ms);  // long enough for the wait to time out and resend at least once
        ASSERT_TRUE(IsDownloadBusy());
        Cancel();
        ASSERT_TRUE(PumpUntilIdle(30s));
        EXPECT_TRUE(m_ui.m_vecBoxes.empty());
        ExpectAllClosed();
        // A fresh device after each cancel shows the port and files can be reopened and a full run
        // still succeeds.
        auto& sim = StartDevice({});
        ExpectSuccessfulRun(sim);
    }
}

TEST_F(DownloadTest, CancelDuringUploadLetsTheUploadFinish)
{
    auto& sim = StartDevice({});
    // Cancels from inside the hook the moment the upload line appears; the upload still completes
    // and the worker stops before the next step, without a box.
    m_ui.m_fnOnAdd = [&](const std::string& strLine) {
        if (strLine == "Sending bootloader...")
            Cancel();
    };
    ASSERT_EQ(Program(), 0);
    ASSERT_TRUE(PumpUntilIdle(30s));
    m_ui.m_fnOnAdd = nullptr;
    EXPECT_TRUE(m_ui.m_vecBoxes.empty());
    ExpectAllClosed();
    EXPECT_TRUE(sim.WaitForLine("simdev: bootloader " + std::to_string(m_strBoot.size()) + " bytes", 10s))
        << "the whole image went out";
    EXPECT_EQ(sim.CountLines("simdev: command 'erase_pfall e000'"), 0) << "no step after the upload";
    ExpectSuccessfulRun(StartDevice({}));
}

TEST_F(DownloadTest, PollAnswerMatchesOnlyAtAWindowBoundary)
{
    {
        SCOPED_TRACE("echo, then answer: three windows of two bytes");
        ExpectSuccessfulRun(StartDevice({"--poll-echo"}));
    }
    {
        SCOPED_TRACE("one junk byte in front: the pair straddles two windows");
        // With a junk byte in front, the answer never lines up with the two-byte windows, so the
        // poll never succeeds; four answers show it was resent after each silence.
        auto& sim = StartDevice({"--poll-junk"});
        ASSERT_EQ(Program(), 0);
        ASSERT_TRUE(m_ui.PumpUntil([&] { return sim.CountLines("simdev: poll answered") >= 4; }, 30s))
            << "the poll is resent on each silence";
        PumpFor(100ms);
        // The run is still in the poll step.
        EXPECT_EQ(m_ui.m_vecLines.back(), "Polling...");
        Cancel();
        ASSERT_TRUE(PumpUntilIdle(30s));
        ExpectAllClosed();
    }
}

TEST_F(DownloadTest, SilentPromptIsNudgedUntilCancel)
{
    auto& sim = StartDevice({"--silent-from", "prompt", "--timestamps"});
    ASSERT_EQ(Program(), 0);
    ASSERT_TRUE(PumpUntilLine("Waiting for command prompt..."));
    // The empty command is the nudge the loader sends into a silent prompt; four of them show it
    // kept nudging.
    ASSERT_TRUE(m_ui.PumpUntil([&] { return sim.CountLines("simdev: command ''") >= 4; }, 60s));
    EXPECT_EQ(m_ui.m_vecLines.back(), "Waiting for command prompt...");
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
    EXPECT_TRUE(m_ui.m_vecBoxes.empty());
    ExpectAllClosed();

    // Each resend follows a full read time-out.
    std::vector<long> vecTimes;
    for (const auto& strLine : sim.Lines())
        if (strLine.rfind("simdev: command '' @", 0) == 0)
            vecTimes.push_back(std::stol(strLine.substr(strLine.find('@') + 1)));
    ASSERT_GE(vecTimes.size(), 4u);
    // Every gap between the device's stamps must reach 450, so no nudge was sent before the read
    // had timed out.
    for (std::size_t i = 1; i < vecTimes.size(); ++i)
        EXPECT_GE(vecTimes[i] - vecTimes[i - 1], 450) << "resend " << i;
}

TEST_F(DownloadTest, PendingInputIsDrainedBeforeTheRun)
{
    // A stale "G\n" waiting in the port would end the poll at once; the device itself only
    // ever answers with a junk byte in front, which never matches.
    auto& sim = StartDevice({"--greeting", "G\\n", "--poll-junk"});
    ASSERT_EQ(Program(), 0);
    // Two answers show the poll went out and was resent, rather than being ended at once by the
    // stale greeting.
    ASSERT_TRUE(m_ui.PumpUntil([&] { return sim.CountLines("simdev: poll answered") >= 2; }, 30s));
    PumpFor(200ms);
    EXPECT_EQ(m_ui.m_vecLines.back(), "Polling...");
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
}

TEST_F(DownloadTest, DrainOfABusyLineIsBounded)
{
    // Only the fixture's pty is behind COM1, and a second thread writes one byte every 100 ms so
    // the line never falls silent.
    CScopedEnv env("TARNWICK_COM1", m_pty.SlavePath());
    std::atomic<bool> bStop {false};
    std::thread chatter([&] {
        while (!bStop) {
            m_pty.Write("x");
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Program(), 0) << "the run starts although the line never fell silent";
    const auto elapsed = std::chrono::steady_clock::now() - start;
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
    bStop = true;
    chatter.join();
    // Program must have spent at least the drain limit draining, and the 60 s bound shows it gave
    // up instead of waiting for silence.
    EXPECT_GE(elapsed, std::chrono::milliseconds(DRAIN_LIMIT_MS));
    EXPECT_LT(elapsed, 60s);
    ExpectAllClosed();
}

TEST_F(DownloadTest, XmodemFailureIsReported)
{
    // The device never acknowledges a block, so the transfer runs out of retries and reports
    // through the error box.
    StartDevice({"--never-ack"});
    ASSERT_EQ(Program(), 0);
    ASSERT_TRUE(PumpUntilIdle());
    ExpectErrorBox("XMODEM Download Failure");
    EXPECT_EQ(m_ui.m_vecLines.back(), "Retry limit exceeded, exiting...");
    ExpectAllClosed();
}

TEST_F(DownloadTest, DeviceHangingUpDoesNotSpin)
{
    auto& sim = StartDevice({"--hangup-after", "1"});
    ASSERT_EQ(Program(), 0);
    // Measurement starts only once the device has hung up.
    ASSERT_TRUE(m_ui.PumpUntil([&] { return sim.CountLines("simdev: hangup") > 0; }, 60s));
    const auto start = std::chrono::steady_clock::now();
    const double dCpuStart = ProcessCpuSeconds();
    PumpFor(2s);
    const double dCpu = ProcessCpuSeconds() - dCpuStart;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    // Under 0.8 s of CPU across 2 s of pumping shows the waits block, rather than looping on reads
    // that return at once.
    EXPECT_LT(dCpu, 0.8) << "a dead line must not turn the waits into a busy loop";
    Cancel();
    ASSERT_TRUE(PumpUntilIdle(30s));
    ExpectAllClosed();
}

TEST(CancelRequest, LeavesAnIdleLoaderIdle)
{
    // An idle loader ignores the cancel and returns 0.
    g_nLoaderState.store(LOADER_IDLE);
    EXPECT_EQ(CancelDownload(), 0);
    EXPECT_EQ(g_nLoaderState.load(), LOADER_IDLE);
    EXPECT_EQ(IsDownloadBusy(), 0);
    g_nLoaderState.store(LOADER_RUNNING);
    // A running loader moves to LOADER_CANCEL and still counts as busy until its worker goes idle;
    // a second request leaves the state unchanged.
    CancelDownload();
    EXPECT_EQ(g_nLoaderState.load(), LOADER_CANCEL);
    EXPECT_EQ(IsDownloadBusy(), 1);
    CancelDownload();
    EXPECT_EQ(g_nLoaderState.load(), LOADER_CANCEL);
    // Restored so later tests start from an idle loader.
    g_nLoaderState.store(LOADER_IDLE);
}

}  // namespace
