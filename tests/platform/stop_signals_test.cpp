// The stop signals held: blocked while the object lives, and the calling thread's mask as it was
// found afterwards, whatever it held before.
#include "platform/stop_signals.h"

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

namespace {

sigset_t CurrentMask()
{
    sigset_t set;
    sigemptyset(&set);
    pthread_sigmask(SIG_SETMASK, nullptr, &set);
    return set;
}

void ExpectBlocked(const sigset_t& set, const std::vector<int>& vecSignals, bool bBlocked, const char* pszWhen)
{
    for (const int nSignal : vecSignals)
        EXPECT_EQ(sigismember(&set, nSignal) == 1, bBlocked) << "signal " << nSignal << " " << pszWhen;
}

struct CMaskCase {
    const char* pszName;
    std::vector<int> vecBlockedBefore;  // what the thread blocks before holding
};

// Named by its case: the test's name ctest lists stays the same from build to build.
void PrintTo(const CMaskCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class StopSignalsHeld : public ::testing::TestWithParam<CMaskCase> {};

TEST_P(StopSignalsHeld, BlocksThemAndPutsBackTheMaskFound)
{
    const CMaskCase& c = GetParam();
    const sigset_t setOriginal = CurrentMask();
    sigset_t setBefore;
    sigemptyset(&setBefore);
    for (const int nSignal : c.vecBlockedBefore)
        sigaddset(&setBefore, nSignal);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &setBefore, nullptr), 0);

    {
        CStopSignalsHeld held;
        ExpectBlocked(CurrentMask(), {SIGINT, SIGTERM}, true, "while held");
        ExpectBlocked(CurrentMask(), c.vecBlockedBefore, true, "blocked before, while held");
    }
    const sigset_t setAfter = CurrentMask();
    for (const int nSignal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGHUP})
        EXPECT_EQ(sigismember(&setAfter, nSignal), sigismember(&setBefore, nSignal)) << "signal " << nSignal << " after";

    pthread_sigmask(SIG_SETMASK, &setOriginal, nullptr);
}

// A thread started while they are held never takes them, though the starting thread does again.
TEST(StopSignalsHeldThread, ThreadStartedWhileHeldKeepsThemBlocked)
{
    const sigset_t setOriginal = CurrentMask();
    sigset_t setNone;
    sigemptyset(&setNone);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &setNone, nullptr), 0);
    sigset_t setThread;
    sigemptyset(&setThread);
    {
        CStopSignalsHeld held;
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, nullptr,
                      [](void* pArg) -> void* {
                          pthread_sigmask(SIG_SETMASK, nullptr, static_cast<sigset_t*>(pArg));
                          return nullptr;
                      },
                      &setThread),
                  0);
        pthread_join(thread, nullptr);
    }
    ExpectBlocked(setThread, {SIGINT, SIGTERM}, true, "in the thread started while held");
    ExpectBlocked(CurrentMask(), {SIGINT, SIGTERM}, false, "in the starting thread after");
    pthread_sigmask(SIG_SETMASK, &setOriginal, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, StopSignalsHeld,
    ::testing::Values(CMaskCase {"NothingBlocked", {}}, CMaskCase {"OtherSignalBlocked", {SIGUSR1}},
                      // Held again inside a hold (or by a caller that blocks them itself): still blocked after.
                      CMaskCase {"InterruptAlreadyBlocked", {SIGINT}},
                      CMaskCase {"BothAlreadyBlocked", {SIGINT, SIGTERM, SIGUSR2}}),
    [](const ::testing::TestParamInfo<CMaskCase>& info) { return std::string(info.param.pszName); });

}  // namespace
