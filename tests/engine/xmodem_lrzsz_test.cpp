// Interoperability: our sender against lrzsz's rx, an independent XMODEM receiver, wired
// through socat's pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/download.h"
#include "engine/download_context.h"
#include "tests/support/engine_fixture.h"
#include "engine/xmodem.h"

// posix_spawn passes environ to the child, so socat and rx are found on the same PATH as the test.
extern char** environ;

namespace {

using namespace std::chrono_literals;

bool OnPath(const char* pszTool)
{
    // `command -v` exits 0 only when the tool is found, and std::system returns 0 only for a zero
    // exit status.
    return std::system((std::string("command -v ") + pszTool + " >/dev/null 2>&1").c_str()) == 0;
}

// The parameter holds extra arguments for rx, which select the check mode it asks for.
class XmodemLrzszTest : public EngineTest, public testing::WithParamInterface<const char*> {};

TEST_P(XmodemLrzszTest, RxReceivesTheImagePadded)
{
    if (!OnPath("rx") || !OnPath("socat"))
        GTEST_SKIP() << "lrzsz's rx and socat are needed (apt-get install lrzsz socat)";
    const std::string strRxArgs = GetParam();
    // 300 KiB plus 123 bytes is 300 full blocks and one more block holding only 123 bytes.
    const std::string strImage = MakePattern(300 * 1024 + 123, 42);  // short last block
    WriteBinaryFile(m_dir / "fw.spb", strImage);

    // rx writes into its working directory; socat runs it there.
    const std::string strLink = (m_dir / "tty").string();
    // socat makes a raw pseudo-terminal without echo, reachable at the symlink strLink, and runs
    // rx on the other end. exec replaces the shell, so pid is socat's own.
    const std::string strCmd = "cd '" + m_dir.string() + "' && exec socat pty,raw,echo=0,link=" + strLink +
                               " EXEC:\"rx " + strRxArgs + " out.bin\"";
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", strCmd.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The link appears only once socat is running; the test polls for up to 200 × 50 ms = 10 s.
    for (int i = 0; i < 200 && !std::filesystem::exists(strLink); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(strLink)) << "socat made no pty";

    // Index 1 is COM2, which this variable points at socat's pseudo-terminal.
    CScopedEnv env("TARNWICK_COM2", strLink);
    ASSERT_EQ(g_SerialPort.Open(1, 2, BAUD_115200), 0);
    g_SerialPort.SetTimeouts(500, 0);
    g_fpFirmware = OpenImageFile((m_dir / "fw.spb").c_str());
    ASSERT_NE(g_fpFirmware, nullptr);
    m_ui.m_vecLines = {"Beginning XMODEM download..."};

    // The loader state is set to running before the worker starts, as XmodemSendTest's Send also
    // does.
    g_nLoaderState.store(LOADER_RUNNING);
    std::atomic<int> nResult {-1};
    // XmodemSend runs on a worker thread because its status lines must be served on this thread,
    // through PumpUntil.
    std::thread worker([&] { nResult = XmodemSend(); });
    // rx repeats an unanswered start request only every ~13 s: allow for a few.
    const bool bDone = m_ui.PumpUntil([&] { return nResult.load() != -1; }, 120s);
    // After 120 s without a result, the transfer is cancelled; the second pump then gives the
    // worker up to 10 s to return, so join cannot hang.
    if (!bDone)
        CancelDownload();
    m_ui.PumpUntil([&] { return nResult.load() != -1; }, 10s);
    worker.join();
    g_SerialPort.Close();

    int nStatus = 0;
    // After its final acknowledgement rx exits, and socat with it; the test waits up to 100 × 100
    // ms, then sends SIGTERM. The final blocking waitpid reaps the process, so no zombie is left.
    for (int i = 0; i < 100 && waitpid(pid, &nStatus, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(100ms);
    if (waitpid(pid, &nStatus, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &nStatus, 0);
    }

    ASSERT_EQ(nResult.load(), 0) << "rx acknowledged every block and the EOT";
    std::string strExpected = strImage;
    // The sender fills the last block with 0x1A, so rx stores whole 1024-byte blocks: 307323 bytes
    // round up to 301 × 1024 = 308224.
    strExpected.resize((strImage.size() + 1023) / 1024 * 1024, '\x1A');
    const std::string strGot = ReadBinaryFile(m_dir / "out.bin");
    EXPECT_EQ(strGot.size(), strExpected.size());
    // Comparing inside EXPECT_TRUE keeps gtest from printing two 300 KB strings on failure.
    EXPECT_TRUE(strGot == strExpected) << "received image differs";
}

// Without -c rx asks for checksum mode.
INSTANTIATE_TEST_SUITE_P(Modes, XmodemLrzszTest, testing::Values("-c", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The empty argument gets the name Checksum and "-c" gets Crc, which
                             // keeps both names valid and distinct.
                             return std::string(info.param).empty() ? "Checksum" : "Crc";
                         });

}  // namespace
