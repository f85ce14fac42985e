// Windows side of tarnwick-flash: the console's Ctrl+C, the console itself, and the ports.
#include "cli/flash_platform.h"

#include <atomic>
#include <string>
#include <io.h>
#include <windows.h>

#include "cli/flash_slots.h"
#include "platform/win32_text.h"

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

VOID CALLBACK OnSlotStop(PVOID /*pContext*/, BOOLEAN /*bTimedOut*/)
{
    int nNone = 0;
    s_nStopExit.compare_exchange_strong(nNone, 130);
}

// A slot of several: the parent's stop reaches it through a named event, console or none.
void WatchSlotStopEvent()
{
    wchar_t szName[256];
    const DWORD n = GetEnvironmentVariableW(WideFromUtf8(kSlotStopEventVariable).c_str(), szName, 256);
    if (n == 0 || n >= 256)
        return;
    const HANDLE hEvent = OpenEventW(SYNCHRONIZE, FALSE, szName);
    if (hEvent == nullptr)
        return;
    // The wait lasts as long as the process; the event is then closed with it.
    HANDLE hWait = nullptr;
    if (!RegisterWaitForSingleObject(&hWait, hEvent, OnSlotStop, nullptr, INFINITE, WT_EXECUTEONLYONCE))
        CloseHandle(hEvent);
}

}  // namespace

void InstallStopHandlers()
{
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    WatchSlotStopEvent();
}

int PendingStopExit()
{
    return s_nStopExit.load();
}

std::string ComPortPin(int)
{
    return {};
}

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

void PrintUtf8(std::FILE* fp, const std::string& strText)
{
    const HANDLE hConsole = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
    DWORD dwMode = 0;
    if (!_isatty(_fileno(fp)) || !GetConsoleMode(hConsole, &dwMode)) {
        std::fputs(strText.c_str(), fp);
        return;
    }
    // A console takes UTF-16 whatever its code page; what the C library holds goes out first.
    std::fflush(fp);
    const std::wstring strWide = WideFromUtf8(strText);
    DWORD dwWritten = 0;
    WriteConsoleW(hConsole, strWide.data(), static_cast<DWORD>(strWide.size()), &dwWritten, nullptr);
}
