// Starting a child program: what it gets (arguments, environment, folder, streams, signals) and
// how a program that cannot start is reported.
#include "platform/child_spawn.h"

#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_files.h"

namespace {

// Waits for the child; its exit status, or 128 + the signal that ended it.
int Reap(pid_t pid)
{
    int nStatus = 0;
    if (::waitpid(pid, &nStatus, 0) != pid)
        return -1;
    return WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : WEXITSTATUS(nStatus);
}

TEST(ChildSpawn, ChildGetsItsArgumentsEnvironmentFolderAndOutput)
{
    CScratchDir dir(TestFolderName());
    CChildSpawn spawn;
    spawn.strExe = "/bin/sh";
    spawn.vecArgs = {"-c", "printf '%s|%s|%s|%s' \"$1\" \"$TARNWICK_SPAWN_TEST\" \"$(pwd -P)\" \"$(cat)\"; echo oops >&2",
                     "sh", "two words"};
    spawn.mapEnv = {{"TARNWICK_SPAWN_TEST", "set here"}};
    spawn.cwd = dir.Path();
    spawn.bNullStdin = true;
    spawn.astrPath[1] = (dir.Path() / "out").string();
    spawn.astrPath[2] = (dir.Path() / "err").string();
    std::string strError;
    const pid_t pid = SpawnChild(spawn, strError);
    ASSERT_GT(pid, 0) << strError;
    EXPECT_EQ(Reap(pid), 0);
    EXPECT_EQ(ReadBinaryFile(dir.Path() / "out"), "two words|set here|" + std::filesystem::canonical(dir.Path()).string() + "|");
    EXPECT_EQ(ReadBinaryFile(dir.Path() / "err"), "oops\n");
}

TEST(ChildSpawn, ProgramThatCannotStartIsReportedByNameAndReason)
{
    CChildSpawn spawn;
    spawn.strExe = "/nonexistent/tarnwick-spawn-test";
    std::string strError;
    const pid_t pid = SpawnChild(spawn, strError);
    if (pid > 0) {
        // qemu-user starts the child before its exec fails, so the failure comes as the status a
        // shell gives a program it could not start.
        EXPECT_EQ(Reap(pid), 127);
        return;
    }
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(strError, "/nonexistent/tarnwick-spawn-test: No such file or directory");
}

// The signals blocked in the starting thread stay there: the child's mask, read from /proc by
// grep itself (a shell would reset it), is empty.
TEST(ChildSpawn, ChildStartsWithNoSignalBlocked)
{
    int nResult = -1;
    std::thread([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGUSR1);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        CChildSpawn spawn;
        spawn.strExe = "/bin/grep";
        spawn.vecArgs = {"-q", "^SigBlk:[[:space:]]*0*$", "/proc/self/status"};
        std::string strError;
        const pid_t pid = SpawnChild(spawn, strError);
        ASSERT_GT(pid, 0) << strError;
        nResult = Reap(pid);
    }).join();
    EXPECT_EQ(nResult, 0) << "grep found signals blocked in the child";
}

// With bDefaultStopSignals, SIGTERM stops the child even where the parent ignores it; without,
// the child keeps what the parent had.
struct CSignalCase {
    const char* szName;
    bool bDefaultStopSignals;
    int nExpected;  // what ends the child after SIGTERM, then SIGKILL: 128 + the signal
};

void PrintTo(const CSignalCase& c, std::ostream* pOut) { *pOut << c.szName; }

class ChildSpawnSignals : public ::testing::TestWithParam<CSignalCase> {};

TEST_P(ChildSpawnSignals, StopSignalsReachTheChildAsAsked)
{
    const CSignalCase& c = GetParam();
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &old);
    CChildSpawn spawn;
    spawn.strExe = "/bin/sleep";
    spawn.vecArgs = {"30"};
    spawn.bDefaultStopSignals = c.bDefaultStopSignals;
    std::string strError;
    const pid_t pid = SpawnChild(spawn, strError);
    ::sigaction(SIGTERM, &old, nullptr);
    ASSERT_GT(pid, 0) << strError;
    ::kill(pid, SIGTERM);
    // A stopped child is reaped as soon as it ends; one that ignores SIGTERM is given a moment to
    // show it, then killed.
    const int nPolls = c.nExpected == 128 + SIGTERM ? 1000 : 30;
    int nStatus = 0;
    pid_t nReaped = 0;
    for (int i = 0; i < nPolls && (nReaped = ::waitpid(pid, &nStatus, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int nResult = -1;
    if (nReaped == pid) {
        nResult = WIFSIGNALED(nStatus) ? 128 + WTERMSIG(nStatus) : WEXITSTATUS(nStatus);
    } else {
        ::kill(pid, SIGKILL);
        nResult = Reap(pid);
    }
    EXPECT_EQ(nResult, c.nExpected);
}

INSTANTIATE_TEST_SUITE_P(Spawn, ChildSpawnSignals,
                         ::testing::Values(CSignalCase {"StopSignalsAtDefault", true, 128 + SIGTERM},
                                           CSignalCase {"IgnoredSigtermKept", false, 128 + SIGKILL}),
                         [](const auto& info) { return std::string(info.param.szName); });

}  // namespace
