// Whole runs on Windows: the Win32 port, the worker thread and the simulated device behind COM1,
// with this thread playing the dialog's UI thread.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "download.h"
#include "download_context.h"
#include "wine_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::vector<std::string> kSuccessLines = {
    "Initializing...OK",         "Polling...OK",
    "Sending bootloader...OK",   "Waiting for command prompt...OK",
    "Erasing flash memory...OK", "Beginning XMODEM download...OK",
    "Sending packet 3",          "Programming complete",
};

class Win32DownloadTest : public WinEngineTest {
protected:
    void SetUp() override
    {
        WinEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::create_directories(m_dir / "work");
        fs::current_path(m_dir / "work");
        m_strBoot = MakePattern(4096, 11);
        // 2 * 1024 + 700 is 2748 bytes, which is 1024 + 1024 + 700 at the block size used in the
        // check in ExpectSuccessfulRun.
        m_strFirmware = MakePattern(2 * 1024 + 700, 12);  // three blocks, the last one short
        WriteBinaryFile(m_dir / "work" / "kestrobin.sdb", m_strBoot);
        WriteBinaryFile(m_dir / "work" / "fw.spb", m_strFirmware);
        m_ui.m_strFirmware = "fw.spb";
        m_ui.m_nPort = 0;
        // Cleared in every SetUp so that a bootloader path set by one test never carries into the
        // next.
        g_szBootloaderPath[0] = '\0';
    }

    // A fresh device (as after a power cycle) on COM1.
    void StartDevice(std::vector<std::string> vecArgs)
    {
        // The simulated device compares the bootloader it receives against this file, so it is
        // rewritten on each start because a test may have replaced m_strBoot first.
        WriteBinaryFile(m_dir / "expected-boot.sdb", m_strBoot);
        // Removed so that a received.bin left by an earlier run cannot pass the byte comparison
        // for this one.
        fs::remove(m_dir / "received.bin");
        vecArgs.insert(vecArgs.end(), {"--bootloader", SimPath("expected-boot.sdb"), "--out", SimPath("received.bin"),
                                       "--idle-timeout", "120"});
        ASSERT_TRUE(m_sim.Start(vecArgs));
    }

    // What the PROGRAM button does around StartDownload.
    int Program()
    {
        m_ui.StatusReset();
        m_ui.StatusAdd("Initializing...");
        // On a start failure the status list is emptied and 1 returned; the error box itself is
        // recorded in m_ui.m_vecBoxes by the download code, not here.
        if (StartDownload(&m_ui) != 0) {
            m_ui.StatusReset();
            return 1;
        }
        // kSuccessLines begins with "Initializing...OK" and has no bare "Initializing..." line, so
        // these two calls leave only the OK line at the head of the list.
        m_ui.StatusAdvance();
        m_ui.StatusAdd("Initializing...OK");
        return 0;
    }

    void Cancel()
    {
        CancelDownload();
        m_ui.StatusReset();
    }

    bool PumpUntilIdle(std::chrono::milliseconds timeout = 120s)
    {
        // Pumps this thread's messages until the worker reports not busy; returns false if the
        // timeout passes first.
        return m_ui.PumpUntil([] { return !IsDownloadBusy(); }, timeout);
    }

    bool PumpUntilLine(const std::string& strLine, std::chrono::milliseconds timeout = 60s)
    {
        return m_ui.PumpUntil([&] { return m_ui.HasLine(strLine); }, timeout);
    }

    void PumpFor(std::chrono::milliseconds duration)
    {
        // The predicate is never true, so this always pumps for the whole duration and the result
        // is ignored.
        m_ui.PumpUntil([] { return false; }, duration);
    }

    void ExpectAllClosed()
    {
        EXPECT_EQ(g_fpBootloader, nullptr);
        EXPECT_EQ(g_fpFirmware, nullptr);
        EXPECT_FALSE(g_SerialPort.IsOpen());
        // Every exit path, whether success, error or cancel, must leave both files, the port and
        // the loader state back at rest.
        EXPECT_EQ(g_nLoaderState.load(), LOADER_IDLE);
    }

    // A complete run that must succeed, checked line by line and byte by byte.
    void ExpectSuccessfulRun()
    {
        // Cleared first so that the single-box check below counts only boxes from this run.
        m_ui.m_vecBoxes.clear();
        ASSERT_EQ(Program(), 0);
        ASSERT_TRUE(PumpUntilIdle()) << Describe();
        EXPECT_EQ(m_ui.m_vecLines, kSuccessLines);
        ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strText, "Download Successful");
        EXPECT_EQ(m_ui.m_vecBoxes[0].strCaption, "Loader Status");
        EXPECT_EQ(m_ui.m_vecBoxes[0].nType, static_cast<unsigned>(MB_ICONINFORMATION));
        ExpectAllClosed();
        // The dialog going idle does not mean the device has finished writing received.bin, so
        // this waits for the device's own report before reading that file.
        ASSERT_TRUE(m_sim.WaitForLine("simdev: run complete", 30s));
        EXPECT_EQ(m_sim.CountLines("simdev: bootloader matches"), 1);
        std::string strPadded = m_strFirmware;
        // The device stores whole blocks, so the 2748 firmware bytes come back padded to 3072 with
        // 0x1A, the XMODEM pad byte.
        strPadded.resize(3 * 1024, '\x1A');
        EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";
    }

    // The status list and the device's report, for a run that went wrong.
    std::string Describe() const
    {
        std::string strText = "status list:";
        for (const auto& strLine : m_ui.m_vecLines)
            strText += "\n  " + strLine;
        strText += "\ndevice:";
        for (const auto& strLine : m_sim.Lines())
            strText += "\n  " + strLine;
        return strText;
    }

    void ExpectErrorBox(const std::string& strText)
    {
        ASSERT_EQ(m_ui.m_vecBoxes.size(), 1u);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strText, strText);
        EXPECT_EQ(m_ui.m_vecBoxes[0].strCaption, "Loader Error");
        EXPECT_EQ(m_ui.m_vecBoxes[0].nType, static_cast<unsigned>(MB_ICONEXCLAMATION));
    }

    std::string m_strBoot;
    std::string m_strFirmware;
};

TEST_F(Win32DownloadTest, SuccessfulRun)
{
    StartDevice({});
    ExpectSuccessfulRun();
    const auto vecLines = m_sim.Lines();
    // The device log must show the flash erase command and an XMODEM start in CRC mode.
    EXPECT_NE(std::find(vecLines.begin(), vecLines.end(), "simdev: command 'erase_pfall e000'"), vecLines.end());
    EXPECT_NE(std::find(vecLines.begin(), vecLines.end(), "simdev: xmodem start crc"), vecLines.end());
}

TEST_F(Win32DownloadTest, BootloaderFromTheFirstChoiceFolder)
{
    // The working directory has no image; the folder of the first file choice has it, named
    // with the Windows separator.
    fs::create_directories(m_dir / "first");
    m_strBoot = MakePattern(3000, 21);
    WriteBinaryFile(m_dir / "first" / "kestrobin.sdb", m_strBoot);
    fs::remove(m_dir / "work" / "kestrobin.sdb");
    // The folder is joined with a backslash rather than through the path type, so the search has
    // to cope with a Windows separator.
    const std::string strPath = (m_dir / "first").string() + "\\kestrobin.sdb";
    // snprintf truncates to the buffer size and always terminates the string.
    std::snprintf(g_szBootloaderPath, sizeof g_szBootloaderPath, "%s", strPath.c_str());
    StartDevice({});
    ExpectSuccessfulRun();
}

struct StartFailureCase {
    const char* pszName;
    std::function<void()> fnArrange;
    const char* pszBox;
    const char* pszDetail;  // expected in the box's details, or null
};

TEST_F(Win32DownloadTest, StartFailuresShowTheirBoxAndLeaveNothingOpen)
{
    StartDevice({});
    const StartFailureCase aCases[] = {
        {"no bootloader anywhere", [] { fs::remove("kestrobin.sdb"); }, "Cannot open 'kestrobin.sdb'", nullptr},
        {"empty firmware field", [this] { m_ui.m_strFirmware = ""; }, "Cannot open firmware file", nullptr},
        {"firmware is a folder",
         [this] {
             fs::create_directory("dir.spb");
             m_ui.m_strFirmware = "dir.spb";
         },
         "Cannot open firmware file", nullptr},
        {"no port selected", [this] { m_ui.m_nPort = -1; }, "Serial port was not properly intialized!", nullptr},
        {"port index past COM9", [this] { m_ui.m_nPort = 9; }, "Serial port was not properly intialized!", nullptr},
        {"absent port", [this] { m_ui.m_nPort = 8; }, "Serial port was not properly intialized!", "COM9"},
    };
    // Each case rebuilds the work folder, so a file removed or a folder made by one case cannot
    // leak into the next. Leaving the folder before remove_all avoids deleting the current
    // directory.
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        fs::current_path(m_dir);
        fs::remove_all(m_dir / "work");
        fs::create_directories(m_dir / "work");
        fs::current_path(m_dir / "work");
        WriteBinaryFile(m_dir / "work" / "kestrobin.sdb", m_strBoot);
        WriteBinaryFile(m_dir / "work" / "fw.spb", m_strFirmware);
        m_ui.m_strFirmware = "fw.spb";
        m_ui.m_nPort = 0;
        m_ui.m_vecBoxes.clear();
        c.fnArrange();
        // The failure paths write to stderr; the output is captured and discarded to keep the test
        // log quiet.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Program(), 1);
        testing::internal::GetCapturedStderr();
        ExpectErrorBox(c.pszBox);
        // The empty check guards index 0, because a failed ASSERT in ExpectErrorBox only returns
        // from that helper, not from this loop.
        if (c.pszDetail && !m_ui.m_vecBoxes.empty()) {
            EXPECT_NE(m_ui.m_vecBoxes[0].strDetail.find(c.pszDetail), std::string::npos) << m_ui.m_vecBoxes[0].strDetail;
        }
        // Program calls StatusReset when StartDownload fails, so nothing from the failed start may
        // remain in the list.
        EXPECT_TRUE(m_ui.m_vecLines.empty()) << "the dialog empties the list";
        ExpectAllClosed();
    }
    // The device saw none of it, and still serves a good run.
    fs::current_path(m_dir / "work");
    // The last case left the port index at 8, so the port and firmware are set back before the
    // closing good run.
    m_ui.m_strFirmware = "fw.spb";
    m_ui.m_nPort = 0;
    ExpectSuccessfulRun();
}

struct CancelCase {
    const char* pszName;
    std::vector<std::string> vecSimArgs;
    const char* pszCancelAt;  // cancel once this line is shown and the worker is waiting
};

TEST_F(Win32DownloadTest, CancelAtAWaitClosesEverythingWithoutABox)
{
    // --silent-from stops the device answering at the named step. The NAK options refuse block 2,
    // so the worker is resending it when the cancel arrives.
    const CancelCase aCases[] = {
        {"poll", {"--silent-from", "poll"}, "Polling..."},
        {"erase", {"--silent-from", "erase"}, "Erasing flash memory..."},
        {"between blocks", {"--nak-first", "2", "--nak-block", "2"}, "Sending packet...FAILED"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.pszName);
        StartDevice(c.vecSimArgs);
        m_ui.m_vecBoxes.clear();
        ASSERT_EQ(Program(), 0);
        ASSERT_TRUE(PumpUntilLine(c.pszCancelAt));
        PumpFor(1200ms);  // long enough for the wait to time out and resend at least once
        // Confirms the worker is still waiting, so the cancel hits a live wait rather than a
        // finished run.
        ASSERT_TRUE(IsDownloadBusy());
        Cancel();
        ASSERT_TRUE(PumpUntilIdle(30s));
        EXPECT_TRUE(m_ui.m_vecBoxes.empty());
        EXPECT_TRUE(m_ui.m_vecLines.size() <= 1u) << "the list was emptied; at most a last line came after";
        ExpectAllClosed();
        // A fresh device after every cancel proves the port and files were released well enough
        // for a full run to follow.
        StartDevice({});
        ExpectSuccessfulRun();
    }
}

TEST_F(Win32DownloadTest, PollAnswerMatchesOnlyAtAWindowBoundary)
{
    {
        SCOPED_TRACE("echo, then answer: three windows of two bytes");
        StartDevice({"--poll-echo"});
        ExpectSuccessfulRun();
    }
    {
        SCOPED_TRACE("one junk byte in front: the pair straddles two windows");
        StartDevice({"--poll-junk"});
        ASSERT_EQ(Program(), 0);
        // With one junk byte in front, the two-byte answer never lines up with a window, so the
        // poll goes unanswered and is resent; three device answers show it kept retrying.
        ASSERT_TRUE(m_ui.PumpUntil([&] { return m_sim.CountLines("simdev: poll answered") >= 3; }, 30s))
            << "the poll is resent on each silence";
        PumpFor(100ms);
        // The worker is still polling, so the last line shown has not advanced past the poll step.
        EXPECT_EQ(m_ui.m_vecLines.back(), "Polling...");
        Cancel();
        ASSERT_TRUE(PumpUntilIdle(30s));
        ExpectAllClosed();
    }
}

TEST_F(Win32DownloadTest, XmodemFailureIsReported)
{
    // The device acknowledges no block, so the transfer must end in the XMODEM error box.
    StartDevice({"--never-ack"});
    ASSERT_EQ(Program(), 0);
    ASSERT_TRUE(PumpUntilIdle());
    ExpectErrorBox("XMODEM Download Failure");
    ASSERT_FALSE(m_ui.m_vecLines.empty());
    EXPECT_EQ(m_ui.m_vecLines.back(), "Retry limit exceeded, exiting...");
    // Exactly three failed sends come before the retry-limit message.
    EXPECT_EQ(std::count(m_ui.m_vecLines.begin(), m_ui.m_vecLines.end(), "Sending packet...FAILED"), 3);
    ExpectAllClosed();
}

}  // namespace
