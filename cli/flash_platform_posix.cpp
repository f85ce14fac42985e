// Linux side of tarnwick-flash: the stop signals (SIGINT, SIGTERM) turned into a stop request,
// what pins a COM name to a device (TARNWICK_COMn), whether a stream is a terminal, and
// UTF-8 printed as it is.
#include "cli/flash_platform.h"

#include <csignal>
#include <cstring>

#include <stdlib.h>
#include <unistd.h>

#include "engine/port_list.h"

namespace {

volatile std::sig_atomic_t s_nStopSignal = 0;

extern "C" void OnStopSignal(int nSignal)
{
    s_nStopSignal = nSignal;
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
