// Linux side of the stop signals held: SIGINT and SIGTERM added to the thread's mask, the mask
// found put back.
#include "platform/stop_signals.h"

#include <csignal>

#include <pthread.h>

struct CStopSignalsHeld::CMask {
    sigset_t set;
};

CStopSignalsHeld::CStopSignalsHeld()
{
    sigset_t setStop;
    sigemptyset(&setStop);
    sigaddset(&setStop, SIGINT);
    sigaddset(&setStop, SIGTERM);
    auto pBefore = std::make_unique<CMask>();
    if (pthread_sigmask(SIG_BLOCK, &setStop, &pBefore->set) == 0)
        m_pBefore = std::move(pBefore);
}

CStopSignalsHeld::~CStopSignalsHeld()
{
    if (m_pBefore)
        pthread_sigmask(SIG_SETMASK, &m_pBefore->set, nullptr);
}
