// Linux side of tarnwick-flash: the stop signals (SIGINT, SIGTERM) and keeping them off the
// worker, what pins a COM name to a device (TARNWICK_COMn), whether a stream is a terminal, and
// UTF-8 printed as it is.
#include "cli/flash_platform.h"

#include <csignal>
#include <cstring>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include "engine/port_list.h"

namespace {

volatile std::sig_atomic_t s_nStopSignal = 0;

extern "C" void OnStopSignal(int nSignal)
{
    s_nStopSignal = nSignal;
}

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int PendingStopExit()
{
    const int nSignal = s_nStopSignal;
    return nSignal == 0 ? 0 : 128 + nSignal;
}

CStopSignalsHeld::CStopSignalsHeld()
{
    const sigset_t set = StopSignals();
    m_bHeld = pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

CStopSignalsHeld::~CStopSignalsHeld()
{
    if (!m_bHeld)
        return;
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::string ComPortPin(int nPort)
{
    CPortRecord record;
    return PinnedPortRecord(nPort, record) ? PinnedPortText(record) : std::string();
}

bool IsTerminal(std::FILE* fp)
{
    return ::isatty(fileno(fp)) != 0;
}

void PrintUtf8(std::FILE* fp, const std::string& strText)
{
    std::fputs(strText.c_str(), fp);
}
