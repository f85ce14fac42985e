/*
 * Builds a Windows command line from the program's path and its arguments, each quoted so that
 * CommandLineToArgvW splits it back the same, then calls CreateProcessW with the standard handles,
 * folder and flags. When bStreamsOnly is set and any stream is given, an attribute list limits
 * inheritance to those handles. If that list cannot be built, the child is started inheriting
 * every inheritable handle.
 */
#include "platform/child_spawn_win32.h"

std::wstring QuoteArgument(const std::wstring& strArg)
{
    // Returned as is when it is not empty and holds no blank or quote: a backslash only matters
    // before a quote.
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

bool SpawnChildWin32(const CChildSpawnWin32& spawn, PROCESS_INFORMATION& pi, DWORD& dwError)
{
    std::wstring strCommand = QuoteArgument(spawn.strExe);
    for (const std::wstring& strArg : spawn.vecArgs)
        strCommand += L" " + QuoteArgument(strArg);
    if (!spawn.strArgLine.empty())
        strCommand += L" " + spawn.strArgLine;

    STARTUPINFOEXW si {};
    si.StartupInfo.cb = sizeof si;
    // With no handle given, STARTF_USESTDHANDLES stays off and the child gets the usual streams;
    // with any given, a null one reaches the child as null.
    const bool bStreams = spawn.ahStd[0] != nullptr || spawn.ahStd[1] != nullptr || spawn.ahStd[2] != nullptr;
    if (bStreams) {
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = spawn.ahStd[0];
        si.StartupInfo.hStdOutput = spawn.ahStd[1];
        si.StartupInfo.hStdError = spawn.ahStd[2];
    }
    HANDLE ahInherit[3];
    DWORD nInherit = 0;
    for (HANDLE h : spawn.ahStd) {
        if (h != nullptr)
            ahInherit[nInherit++] = h;
    }
    std::vector<char> vecList;
    auto* pList = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(nullptr);
    DWORD dwFlags = spawn.dwFlags;
    if (spawn.bStreamsOnly && nInherit > 0) {
        SIZE_T nListSize = 0;
        // This first call only reports the size needed and fails by design, so its result is not
        // checked.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &nListSize);
        vecList.resize(nListSize);
        pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(vecList.data());
        if (InitializeProcThreadAttributeList(pList, 1, 0, &nListSize)) {
            if (UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, ahInherit,
                                          nInherit * sizeof(HANDLE), nullptr, nullptr)) {
                si.lpAttributeList = pList;
                dwFlags |= EXTENDED_STARTUPINFO_PRESENT;
            } else {
                DeleteProcThreadAttributeList(pList);
                pList = nullptr;
            }
        } else {
            pList = nullptr;
        }
    }
    pi = {};
    // Inheritance must be on for the standard handles to reach the child. CreateProcessW may write
    // into the command line, hence the writable strCommand.data().
    const BOOL bStarted = CreateProcessW(spawn.strExe.c_str(), strCommand.data(), nullptr, nullptr, TRUE, dwFlags,
                                         nullptr, spawn.cwd.empty() ? nullptr : spawn.cwd.c_str(), &si.StartupInfo, &pi);
    // GetLastError is read straight after the call, before DeleteProcThreadAttributeList can
    // change it.
    dwError = bStarted ? 0 : GetLastError();
    if (pList != nullptr)
        DeleteProcThreadAttributeList(pList);
    return bStarted != FALSE;
}
