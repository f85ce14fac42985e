// Windows side of tarnwick-flash: the console's Ctrl+C, the console itself, and the ports.
#include "cli/flash_platform.h"

#include <atomic>
#include <io.h>
#include <windows.h>

namespace {

std::atomic<int> s_nStopExit {0};

// Runs on a thread of its own that the console starts; the main loop picks the request up.
BOOL WINAPI OnConsoleControl(DWORD dwType)
{
    if (dwType != CTRL_C_EVENT && dwType != CTRL_BREAK_EVENT)
        return FALSE;
    int nNone = 0;
    s_nStopExit.compare_exchange_strong(nNone, 130);
    return TRUE;
}

}  // namespace

void InstallStopHandlers()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int PendingStopExit()
{
    return s_nStopExit.load();
}

// The console's handler is no signal: no thread needs to be kept from it.
CStopSignalsHeld::CStopSignalsHeld() = default;
CStopSignalsHeld::~CStopSignalsHeld() = default;

bool IsTerminal(std::FILE* fp)
{
    if (!_isatty(_fileno(fp)))
        return false;
    // The bar redraws its line with escape sequences, which a console understands once asked to.
    const HANDLE hConsole = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
    DWORD dwMode = 0;
    return GetConsoleMode(hConsole, &dwMode) &&
           SetConsoleMode(hConsole, dwMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
