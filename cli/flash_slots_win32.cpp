// Slots on Windows: each child is this program again (GetModuleFileNameW), given the program's
// own arguments as Windows split them (so that nothing outside the code page is lost), its
// standard output and error read through pipes by a thread each, its standard input the NUL
// device (--station=enter takes one port only).
//
// Ctrl+C: the children run detached from the console, so that this program is the one way a stop
// reaches them, console or none (a line controller may start it without one), the same under
// Wine: on Ctrl+C, or any stop asked of it, it sets a named event that every child waits on (its
// name in kSlotStopEventVariable, see flash_platform_win32.cpp); each child then ends as on its
// own Ctrl+C, with its totals.
#include "cli/flash_slots.h"

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "cli/flash_platform.h"
#include "cli/flash_result.h"

namespace {

std::string Utf8(const std::wstring& str)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, str.data(), static_cast<int>(str.size()), nullptr, 0, nullptr, nullptr);
    std::string strOut(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, str.data(), static_cast<int>(str.size()), strOut.data(), n, nullptr, nullptr);
    return strOut;
}

std::wstring Wide(const std::string& str)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, str.data(), static_cast<int>(str.size()), nullptr, 0);
    std::wstring strOut(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, str.data(), static_cast<int>(str.size()), strOut.data(), n);
    return strOut;
}

std::string ErrorText(DWORD dwError)
{
    wchar_t* pszText = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   dwError, 0, reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    std::wstring strText = pszText != nullptr ? pszText : L"";
    LocalFree(pszText);
    while (!strText.empty() && (strText.back() == L'\n' || strText.back() == L'\r' || strText.back() == L' '))
        strText.pop_back();
    return strText.empty() ? "error " + std::to_string(dwError) : Utf8(strText);
}

// One argument as CommandLineToArgvW (and the C runtime) will split it again: quoted when it is
// empty or holds a blank or a quote; backslashes doubled only where a quote follows them.
std::wstring QuoteArgument(const std::wstring& strArg)
{
    if (!strArg.empty() && strArg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return strArg;
    std::wstring strOut = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t nBackslashes = 0;
        while (i < strArg.size() && strArg[i] == L'\\') {
            ++nBackslashes;
            ++i;
        }
        if (i == strArg.size()) {
            strOut.append(nBackslashes * 2, L'\\');  // the closing quote follows
            break;
        }
        if (strArg[i] == L'"') {
            strOut.append(nBackslashes * 2 + 1, L'\\');
        } else {
            strOut.append(nBackslashes, L'\\');
        }
        strOut.push_back(strArg[i]);
    }
    strOut.push_back(L'"');
    return strOut;
}

// The program's arguments after its name, as Windows splits its command line.
std::vector<std::string> OwnArguments()
{
    int nArgs = 0;
    wchar_t** ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    std::vector<std::string> vecArgs;
    if (ppszArgs == nullptr)
        return vecArgs;
    for (int i = 1; i < nArgs; ++i)
        vecArgs.push_back(Utf8(ppszArgs[i]));
    LocalFree(ppszArgs);
    return vecArgs;
}

std::mutex s_mutexOutput;  // whole lines from the readers, one at a time

struct CSlot {
    std::string strPort;
    HANDLE hProcess = nullptr;
    HANDLE ahRead[2] = {nullptr, nullptr};  // the child's standard output and error, read here
    std::thread aReaders[2];
    int nExit = -1;
};

void PassLine(const std::string& strPort, std::string strLine, bool bJson, std::FILE* fp, CStationEvents* pEvents)
{
    // The child writes its lines in text mode: "\r\n".
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    const std::lock_guard<std::mutex> lock(s_mutexOutput);
    // The events go out one at a time, in each slot's order, as the lines do.
    if (bJson)
        SlotEvent(strPort, strLine, pEvents);
    PrintUtf8(fp, SlotLine(strPort, strLine, bJson));
    std::fflush(fp);
}

// Reads one pipe to its end, passing on whole lines (and the rest at the end).
void ReadLines(HANDLE hRead, std::string strPort, bool bJson, std::FILE* fp, CStationEvents* pEvents)
{
    std::string strPending;
    char szBuf[4096];
    DWORD dwRead = 0;
    while (ReadFile(hRead, szBuf, sizeof szBuf, &dwRead, nullptr) && dwRead > 0) {
        strPending.append(szBuf, dwRead);
        std::size_t nEol;
        while ((nEol = strPending.find('\n')) != std::string::npos) {
            PassLine(strPort, strPending.substr(0, nEol), bJson, fp, pEvents);
            strPending.erase(0, nEol + 1);
        }
    }
    if (!strPending.empty())
        PassLine(strPort, strPending, bJson, fp, pEvents);
}

bool StartSlot(const std::wstring& strSelf, const std::vector<std::string>& vecArgs, HANDLE hNul, HANDLE hJob,
               bool bJson, CSlot& slot, std::string& strError, CStationEvents* pEvents)
{
    // The write ends are inherited by this child alone: they are closed here before the next
    // child is started, so that each pipe ends when its own child does.
    SECURITY_ATTRIBUTES sa {sizeof sa, nullptr, TRUE};
    HANDLE ahWrite[2] = {nullptr, nullptr};
    for (int n = 0; n < 2; ++n) {
        if (!CreatePipe(&slot.ahRead[n], &ahWrite[n], &sa, 0) ||
            !SetHandleInformation(slot.ahRead[n], HANDLE_FLAG_INHERIT, 0)) {
            strError = "CreatePipe: " + ErrorText(GetLastError());
            for (HANDLE* ph : {&slot.ahRead[0], &slot.ahRead[1], &ahWrite[0], &ahWrite[1]}) {
                if (*ph != nullptr)
                    CloseHandle(*ph);
                *ph = nullptr;
            }
            return false;
        }
    }
    std::wstring strCommand = QuoteArgument(strSelf);
    for (const std::string& strArg : SlotArgs(vecArgs, slot.strPort))
        strCommand += L" " + QuoteArgument(Wide(strArg));
    STARTUPINFOEXW si {};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = hNul;
    si.StartupInfo.hStdOutput = ahWrite[0];
    si.StartupInfo.hStdError = ahWrite[1];
    // The child inherits these three handles and no other (not this program's own output, which
    // a child outliving it would otherwise hold open).
    HANDLE ahInherit[3] = {ahWrite[0], ahWrite[1], hNul};
    const DWORD nInherit = hNul != nullptr ? 3 : 2;
    SIZE_T nListSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &nListSize);
    std::vector<char> vecList(nListSize);
    auto* pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(vecList.data());
    DWORD dwFlags = DETACHED_PROCESS | CREATE_SUSPENDED;
    if (InitializeProcThreadAttributeList(pList, 1, 0, &nListSize)) {
        if (UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, ahInherit, nInherit * sizeof(HANDLE),
                                      nullptr, nullptr)) {
            si.lpAttributeList = pList;
            dwFlags |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }
    PROCESS_INFORMATION pi {};
    const BOOL bStarted = CreateProcessW(strSelf.c_str(), strCommand.data(), nullptr, nullptr, TRUE, dwFlags, nullptr,
                                         nullptr, &si.StartupInfo, &pi);
    const DWORD dwError = GetLastError();
    if (si.lpAttributeList != nullptr)
        DeleteProcThreadAttributeList(pList);
    CloseHandle(ahWrite[0]);
    CloseHandle(ahWrite[1]);
    if (!bStarted) {
        strError = Utf8(strSelf) + ": " + ErrorText(dwError);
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
    slot.aReaders[0] = std::thread(ReadLines, slot.ahRead[0], slot.strPort, bJson, stdout, pEvents);
    slot.aReaders[1] = std::thread(ReadLines, slot.ahRead[1], slot.strPort, false, stderr, nullptr);
    return true;
}

}  // namespace

int RunSlots(const std::vector<std::string>& /*vecArgs*/, const CFlashOptions& options, CStationEvents* pEvents)
{
    std::wstring strSelf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, strSelf.data(), static_cast<DWORD>(strSelf.size()));
        if (n == 0) {
            std::fprintf(stderr, "tarnwick-flash: GetModuleFileNameW: %s\n", ErrorText(GetLastError()).c_str());
            return kExitNotStarted;
        }
        if (n < strSelf.size()) {
            strSelf.resize(n);
            break;
        }
        strSelf.resize(strSelf.size() * 2);
    }
    const bool bJson = options.eOutput == FlashOutput::Json;

    // The stop event's name is this run's own; the children find it in their environment.
    const std::wstring strEvent = L"Local\\tarnwick-flash-slots-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64());
    const HANDLE hStop = CreateEventW(nullptr, TRUE, FALSE, strEvent.c_str());
    if (hStop == nullptr) {
        std::fprintf(stderr, "tarnwick-flash: CreateEvent: %s\n", ErrorText(GetLastError()).c_str());
        return kExitNotStarted;
    }
    SetEnvironmentVariableW(Wide(kSlotStopEventVariable).c_str(), strEvent.c_str());  // ASCII, as UTF-8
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
        std::string strError;
        if (!StartSlot(strSelf, vecArgs, hNul == INVALID_HANDLE_VALUE ? nullptr : hNul, hJob, bJson, vecSlots[i],
                       strError, pEvents)) {
            const std::lock_guard<std::mutex> lock(s_mutexOutput);
            std::fprintf(stderr, "[%s] tarnwick-flash: cannot start the slot: %s\n", vecSlots[i].strPort.c_str(),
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
    CloseHandle(hStop);
    if (hJob != nullptr)
        CloseHandle(hJob);  // every child has ended: nothing left to take along
    return SlotsExit(vecExits);
}
