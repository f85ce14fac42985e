#include "wine.h"

#include <windows.h>

bool RunningUnderWine()
{
    const HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

std::string WindowsPath(std::string strPath)
{
    if (!strPath.empty() && strPath[0] == '/') {
        for (char& c : strPath)
            c = c == '/' ? '\\' : c;
        strPath = "Z:" + strPath;
    }
    return strPath;
}
