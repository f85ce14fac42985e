// Slots on Windows: each child's standard output and error read through pipes by a thread each
// (the output's lines passed to the sinks on the caller's thread), its standard input the NUL
// device (--station=enter takes one port only).
//
// The stop: the children run detached from the console, so that this process is the one way a
// stop reaches them, console or none (a line controller may start it without one), the same under
// Wine: at the clock's stop it sets a named event that every child waits on (its name in
// kSlotStopEventVariable); each child then ends as on its own Ctrl+C, with its totals.
#include "station/loop/slot_supervisor.h"

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <windows.h>

#include "platform/child_spawn_win32.h"
#include "platform/line_splitter.h"
#include "platform/win32_text.h"
#include "station/board/board_result.h"

namespace {

std::mutex s_mutexOutput;  // whole lines from the readers, one at a time
// The slots' standard output lines, (slot, line), for the main thread to pass to the sinks.
std::deque<std::pair<std::string, std::string>> s_queueOutput;

struct CSlot {
    std::string strLabel;
    HANDLE hProcess = nullptr;
    HANDLE ahRead[2] = {nullptr, nullptr};  // the child's standard output and error, read here
    std::thread aReaders[2];
    int nExit = -1;
};

void TakeLine(const std::string& strLabel, std::string strLine, bool bOutput, const SlotPrint& print)
{
    // The child writes its lines in text mode: "\r\n".
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    const std::lock_guard<std::mutex> lock(s_mutexOutput);
    if (bOutput)
        s_queueOutput.emplace_back(strLabel, std::move(strLine));
    else
        PassSlotError(strLabel, strLine, print);
}

// Reads one pipe to its end, taking whole lines (and the rest at the end): standard output's for
// the main thread, standard error's printed at once.
void ReadLines(HANDLE hRead, std::string strLabel, bool bOutput, const SlotPrint* pPrint)
{
    CLineSplitter lines;
    std::string strLine;
    char szBuf[4096];
    DWORD dwRead = 0;
    while (ReadFile(hRead, szBuf, sizeof szBuf, &dwRead, nullptr) && dwRead > 0) {
        lines.Append(szBuf, dwRead);
        while (lines.Next(strLine))
            TakeLine(strLabel, strLine, bOutput, *pPrint);
    }
    if (lines.Rest(strLine))
        TakeLine(strLabel, strLine, bOutput, *pPrint);
}

// The slots' objects read so far to the sinks, on the main thread.
void PassOutput(CStationEvents& events, const SlotPrint& print)
{
    std::deque<std::pair<std::string, std::string>> queueLines;
    {
        const std::lock_guard<std::mutex> lock(s_mutexOutput);
        queueLines.swap(s_queueOutput);
    }
    // What a slot's object prints may go to standard error too, where the readers print.
    const std::lock_guard<std::mutex> lock(s_mutexOutput);
    for (const auto& [strLabel, strLine] : queueLines)
        PassSlotOutput(strLabel, strLine, events, print);
}

bool StartSlot(const std::wstring& strProgram, const CSlotChild& child, HANDLE hNul, HANDLE hJob, const SlotPrint& print,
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
    spawn.strExe = strProgram;
    for (const std::string& strArg : child.vecArgs)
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
        strError = Utf8FromWide(strProgram) + ": " + SystemMessage(dwError, CP_UTF8);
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
    slot.aReaders[0] = std::thread(ReadLines, slot.ahRead[0], slot.strLabel, true, &print);
    slot.aReaders[1] = std::thread(ReadLines, slot.ahRead[1], slot.strLabel, false, &print);
    return true;
}

}  // namespace

int SuperviseSlots(const std::string& strProgram, const std::vector<CSlotChild>& vecChildren, CStationClock& clock,
                   CStationEvents& events, const SlotPrint& print)
{
    // The stop event's name is this run's own; the children find it in their environment.
    const std::wstring strEvent = L"Local\\tarnwick-flash-slots-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64());
    const HANDLE hStop = CreateEventW(nullptr, TRUE, FALSE, strEvent.c_str());
    if (hStop == nullptr) {
        print(TextStream::Err, "tarnwick-flash: CreateEvent: " + SystemMessage(GetLastError(), CP_UTF8) + "\n");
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

    const std::wstring strWideProgram = WideFromUtf8(strProgram);
    std::vector<CSlot> vecSlots(vecChildren.size());
    for (std::size_t i = 0; i < vecSlots.size(); ++i) {
        vecSlots[i].strLabel = vecChildren[i].strLabel;
        std::string strError;
        if (!StartSlot(strWideProgram, vecChildren[i], hNul == INVALID_HANDLE_VALUE ? nullptr : hNul, hJob, print,
                       vecSlots[i], strError)) {
            const std::lock_guard<std::mutex> lock(s_mutexOutput);
            print(TextStream::Err, "[" + vecSlots[i].strLabel + "] tarnwick-flash: cannot start the slot: " + strError + "\n");
            vecSlots[i].nExit = kExitNotStarted;
        }
    }
    if (hNul != INVALID_HANDLE_VALUE)
        CloseHandle(hNul);

    bool bStopSent = false;
    for (;;) {
        if (!bStopSent && clock.StopExit() != 0) {
            SetEvent(hStop);
            bStopSent = true;
        }
        bool bRunning = false;
        for (const CSlot& slot : vecSlots)
            bRunning = bRunning || (slot.hProcess != nullptr && WaitForSingleObject(slot.hProcess, 0) == WAIT_TIMEOUT);
        PassOutput(events, print);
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
    PassOutput(events, print);  // what the readers took after the last look
    CloseHandle(hStop);
    if (hJob != nullptr)
        CloseHandle(hJob);  // every child has ended: nothing left to take along
    return SlotsExit(vecExits);
}
