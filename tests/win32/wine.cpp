/*
 * Tells Wine from Windows, turns Linux paths given on the command line into Wine Z: drive paths,
 * and finds a process's visible top-level window by caption through EnumWindows, with a search
 * record as the callback's parameter.
 */
#include "tests/win32/wine.h"

#include <windows.h>

#include <cstring>

bool RunningUnderWine()
{
    const HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports wine_get_version; Windows' does not.
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

std::string WindowsPath(std::string strPath)
{
    // "/tmp/fw.bin" becomes "Z:\tmp\fw.bin"; a path not starting with '/' comes back unchanged.
    if (!strPath.empty() && strPath[0] == '/') {
        for (char& c : strPath)
            c = c == '/' ? '\\' : c;
        strPath = "Z:" + strPath;
    }
    return strPath;
}

std::string PathArgument(int argc, char** argv, const char* pszOption)
{
    const std::size_t nLen = std::strlen(pszOption);
    for (int i = 1; i < argc; ++i) {
        // Prefix match from argv[1] on; the first matching argument wins.
        if (std::strncmp(argv[i], pszOption, nLen) == 0)
            return WindowsPath(argv[i] + nLen);
    }
    return {};
}

namespace {

struct CWindowSearch {
    DWORD dwProcessId;
    const char* pszCaption;
    HWND hFound;
};

BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<CWindowSearch*>(lParam);
    DWORD dwPid = 0;
    GetWindowThreadProcessId(hWnd, &dwPid);
    char szText[256] = {};
    GetWindowTextA(hWnd, szText, sizeof szText);
    if (dwPid == pSearch->dwProcessId && IsWindowVisible(hWnd) && std::strcmp(szText, pSearch->pszCaption) == 0) {
        pSearch->hFound = hWnd;
        // FALSE stops the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindProcessWindow(DWORD dwProcessId, const char* pszCaption)
{
    CWindowSearch search {dwProcessId, pszCaption, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}
