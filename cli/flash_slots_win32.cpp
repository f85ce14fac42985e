// This program as its slots run it, on Windows: GetModuleFileNameW, given the program's own
// arguments as Windows split them (so that nothing outside the code page is lost).
#include "cli/flash_slots.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32_text.h"

bool SlotProgram(const std::vector<std::string>& /*vecGiven*/, std::string& strPath, std::vector<std::string>& vecArgs,
                 std::string& strError)
{
    std::wstring strSelf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, strSelf.data(), static_cast<DWORD>(strSelf.size()));
        if (n == 0) {
            strError = "GetModuleFileNameW: " + SystemMessage(GetLastError(), CP_UTF8);
            return false;
        }
        if (n < strSelf.size()) {
            strSelf.resize(n);
            break;
        }
        strSelf.resize(strSelf.size() * 2);
    }
    strPath = Utf8FromWide(strSelf);

    int nArgs = 0;
    wchar_t** ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    vecArgs.clear();
    if (ppszArgs == nullptr)
        return true;
    for (int i = 1; i < nArgs; ++i)
        vecArgs.push_back(Utf8FromWide(ppszArgs[i]));
    LocalFree(ppszArgs);
    return true;
}
