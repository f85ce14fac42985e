// Slots on Windows: each child is this program again (GetModuleFileNameW), given the program's
// own arguments as Windows split them (so that nothing outside the code page is lost), its
// standard output and error read through pipes by a thread each (the output's lines passed to
// the sinks on the main thread), its standard input the NUL device (--station=enter takes one
// port only).
//
// Ctrl+C: the children run detached from the console, so that this program is the one way a stop
// reaches them, console or none (a line controller may start it without one), the same under
// Wine: on Ctrl+C, or any stop asked of it, it sets a named event that every child waits on (its
// name in kSlotStopEventVariable, see flash_platform_win32.cpp); each child then ends as on its
// own Ctrl+C, with its totals.
#include "cli/flash_slots.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "cli/flash_platform.h"
#include "platform/win32_text.h"
#include "station/board/board_result.h"
#include "platform/child_spawn_win32.h"
#include "platform/line_splitter.h"

namespace {

// The program's arguments after its name, as Windows splits its command line.
std::vector<std::string> OwnArguments()
{
    int nArgs = 0;
    wchar_t** ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    std::vector<std::string> vecArgs;
    if (ppszArgs == nullptr)
        return vecArgs;
    for (int i = 1; i < nArgs; ++i)
        vecArgs.push_back(Utf8FromWide(ppszArgs[i]));
    LocalFree(ppszArgs);
    return vecArgs;
}

std::mutex s_mutexOutput;  // whole lines from the readers, one at a time
// The slots' standard output lines, (slot, line), for the main thread to pass to the sinks.
std::deque<std::pair<std::string, std::string>> s_queueOutput;

struct CSlot {
    std::string strPort;   // --port's value as given, for the child
    std::string strLabel;  // its name, else the port: what its lines are prefixed with
    HANDLE hProcess = nullptr;
    HANDLE ahRead[2] = {nullptr, nullptr};  // the child's standard output and error, read here
    std::thread aReaders[2];
    int nExit = -1;
};

void TakeLine(const std::string& strPort, std::string strLine, bool bOutput)
{
    // The child writes its lines in text mode: "\r\n".
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    const std::lock_guard<std::mutex> lock(s_mutexOutput);
    if (bOutput)
        s_queueOutput.emplace_back(strPort, std::move(strLine));
    else
        PassSlotError(strPort, strLine);
}

// Reads one pipe to its end, taking whole lines (and the rest at the end): standard output's for
// the main thread, standard error's printed at once.
void ReadLines(HANDLE hRead, std::string strPort, bool bOutput)
{
    CLineSplitter lines;
    std::string strLine;
    char szBuf[4096];
    DWORD dwRead = 0;
    while (ReadFile(hRead, szBuf, sizeof szBuf, &dwRead, nullptr) && dwRead > 0) {
        lines.Append(szBuf, dwRead);
        while (lines.Next(strLine))
            TakeLine(strPort, strLine, bOutput);
    }
    if (lines.Rest(strLine))
        TakeLine(strPort, strLine, bOutput);
}

// The slots' objects read so far to the sinks, on the main thread.
void PassOutput(CStationEvents& events)
{
    std::deque<std::pair<std::string, std::string>> queueLines;
    {
        const std::lock_guard<std::mutex> lock(s_mutexOutput);
        queueLines.swap(s_queueOutput);
    }
    // What a slot's object prints may go to standard error too, where the readers print.
    const std::lock_guard<std::mutex> lock(s_mutexOutput);
    for (const auto& [strPort, strLine] : queueLines)
        PassSlotOutput(strPort, strLine, events);
}

bool StartSlot(const std::wstring& strSelf, const std::vector<std::string>& vecArgs, HANDLE hNul, HANDLE hJob,
               CSlot& slot, std::string& strError)
{
    // The write ends are inherited by this child alone: they are closed here before the next
    // child is started, so that each pipe ends when its own child does.
    SECURITY_ATTRIBUTES sa {sizeof sa, nullptr, TRUE};
    HANDLE ahWrite[2] = {nullptr, nullptr};
    for (int n = 0; n < 2; ++n) {
        if (!CreatePipe(&slot.ahRead[n], &ahWrite[n], &sa, 0) ||
            !SetHandleInformation(slot.ahRead[n], HANDLE_FLAG_INHERIT, 0)) {
            strError = "CreatePipe: " + SystemMessage(GetLastError(), CP_UTF8);
            for (HANDLE* ph : {&slot.ahRead[0], &slot.ahRead[1], &ahWrite[0], &ahWrite[1]}) {
                if (*ph != nullptr)
                    CloseHandle(*ph);
                *ph = nullptr;
            }
            return false;
        }
    }
    CChildSpawnWin32 spawn;
    spawn.strExe = strSelf;
    for (const std::string& strArg : SlotArgs(vecArgs, slot.strPort))
        spawn.vecArgs.push_back(WideFromUtf8(strArg));
    spawn.ahStd[0] = hNul;
    spawn.ahStd[1] = ahWrite[0];
    spawn.ahStd[2] = ahWrite[1];
    spawn.bStreamsOnly = true;
    spawn.dwFlags = DETACHED_PROCESS | CREATE_SUSPENDED;
    PROCESS_INFORMATION pi {};
    DWORD dwError = 0;
    const bool bStarted = SpawnChildWin32(spawn, pi, dwError);
    CloseHandle(ahWrite[0]);
    CloseHandle(ahWrite[1]);
    if (!bStarted) {
        strError = Utf8FromWide(strSelf) + ": " + SystemMessage(dwError, CP_UTF8);
        CloseHandle(slot.ahRead[0]);
        CloseHandle(slot.ahRead[1]);
        slot.ahRead[0] = slot.ahRead[1] = nullptr;
        return false;
    }
    // In the job before it runs a single instruction: it cannot outlive this program.
    if (hJob != nullptr)
        AssignProcessToJobObject(hJob, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    slot.hProcess = pi.hProcess;
    slot.aReaders[0] = std::thread(ReadLines, slot.ahRead[0], slot.strLabel, true);
    slot.aReaders[1] = std::thread(ReadLines, slot.ahRead[1], slot.strLabel, false);
    return true;
}

}  // namespace

int RunSlots(const std::vector<std::string>& /*vecArgs*/, const CFlashOptions& options, CStationEvents& events)
{
    std::wstring strSelf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, strSelf.data(), static_cast<DWORD>(strSelf.size()));
        if (n == 0) {
            std::fprintf(stderr, "tarnwick-flash: GetModuleFileNameW: %s\n", SystemMessage(GetLastError(), CP_UTF8).c_str());
            return kExitNotStarted;
        }
        if (n < strSelf.size()) {
            strSelf.resize(n);
            break;
        }
        strSelf.resize(strSelf.size() * 2);
    }

    // The stop event's name is this run's own; the children find it in their environment.
    const std::wstring strEvent = L"Local\\tarnwick-flash-slots-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64());
    const HANDLE hStop = CreateEventW(nullptr, TRUE, FALSE, strEvent.c_str());
    if (hStop == nullptr) {
        std::fprintf(stderr, "tarnwick-flash: CreateEvent: %s\n", SystemMessage(GetLastError(), CP_UTF8).c_str());
        return kExitNotStarted;
    }
    SetEnvironmentVariableW(WideFromUtf8(kSlotStopEventVariable).c_str(), strEvent.c_str());  // ASCII, as UTF-8
    SECURITY_ATTRIBUTES sa {sizeof sa, nullptr, TRUE};
    const HANDLE hNul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

    // The slots end with this program, however it ends: killed, it takes them along.
    HANDLE hJob = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (hJob != nullptr && !SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(hJob);
        hJob = nullptr;
    }

    const std::vector<std::string> vecArgs = OwnArguments();
    std::vector<CSlot> vecSlots(options.vecPorts.size());
    for (std::size_t i = 0; i < vecSlots.size(); ++i) {
        vecSlots[i].strPort = options.vecPorts[i];
        vecSlots[i].strLabel = SlotLabel(options.vecPorts[i]);
        std::string strError;
        if (!StartSlot(strSelf, vecArgs, hNul == INVALID_HANDLE_VALUE ? nullptr : hNul, hJob, vecSlots[i], strError)) {
            const std::lock_guard<std::mutex> lock(s_mutexOutput);
            std::fprintf(stderr, "[%s] tarnwick-flash: cannot start the slot: %s\n", vecSlots[i].strLabel.c_str(),
                         strError.c_str());
            vecSlots[i].nExit = kExitNotStarted;
        }
    }
    if (hNul != INVALID_HANDLE_VALUE)
        CloseHandle(hNul);

    bool bStopSent = false;
    for (;;) {
        if (!bStopSent && PendingStopExit() != 0) {
            SetEvent(hStop);
            bStopSent = true;
        }
        bool bRunning = false;
        for (const CSlot& slot : vecSlots)
            bRunning = bRunning || (slot.hProcess != nullptr && WaitForSingleObject(slot.hProcess, 0) == WAIT_TIMEOUT);
        PassOutput(events);
        if (!bRunning)
            break;
        Sleep(100);
    }

    std::vector<int> vecExits;
    for (CSlot& slot : vecSlots) {
        if (slot.hProcess != nullptr) {
            DWORD dwExit = kExitFailed;
            if (!GetExitCodeProcess(slot.hProcess, &dwExit))
                dwExit = kExitFailed;
            slot.nExit = static_cast<int>(dwExit);
            CloseHandle(slot.hProcess);
        }
        // The pipes end with their child (a grandchild holding one would keep its reader).
        for (int n = 0; n < 2; ++n) {
            if (slot.aReaders[n].joinable())
                slot.aReaders[n].join();
            if (slot.ahRead[n] != nullptr)
                CloseHandle(slot.ahRead[n]);
        }
        vecExits.push_back(slot.nExit);
    }
    PassOutput(events);  // what the readers took after the last look
    CloseHandle(hStop);
    if (hJob != nullptr)
        CloseHandle(hJob);  // every child has ended: nothing left to take along
    return SlotsExit(vecExits);
}
