#include "wine.h"

#include <windows.h>

#include <cstring>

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

std::string ExeArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--exe=", 6) == 0)
            return WindowsPath(argv[i] + 6);
    }
    return {};
}
