// Windows side of host_path.h: every name in the process's code page, through the -A calls,
// which is what fopen() of the C run-time takes too. (std::filesystem's narrow strings are
// UTF-8 whatever the code page, so they are not used for names here.) Separators are found
// character by character, since in a double-byte code page a trailing byte can look like '\'.
#include "run/host_path.h"

#include <windows.h>

namespace {

// What ends a folder in a path: a backslash, a slash, or a drive's colon.
bool IsSeparator(char ch)
{
    return ch == '\\' || ch == '/' || ch == ':';
}

// The last character of a non-empty text, stepping over double-byte characters.
const char* LastChar(const std::string& strText)
{
    return CharPrevA(strText.c_str(), strText.c_str() + strText.size());
}

}  // namespace

std::optional<std::string> GetWorkingDirectory()
{
    std::string strDir(MAX_PATH, '\0');
    for (;;) {
        const DWORD dwLen = GetCurrentDirectoryA(static_cast<DWORD>(strDir.size()), strDir.data());
        if (dwLen == 0)
            return std::nullopt;
        if (dwLen < strDir.size()) {
            strDir.resize(dwLen);
            return strDir;
        }
        strDir.resize(dwLen);  // the size needed, its NUL included
    }
}

bool SetWorkingDirectory(const std::string& strDir)
{
    return SetCurrentDirectoryA(strDir.c_str()) != FALSE;
}

std::size_t FileNameOffset(const std::string& strPath)
{
    std::size_t nOffset = 0;
    for (const char* p = strPath.c_str(); *p; p = CharNextA(p)) {
        if (IsSeparator(*p))
            nOffset = static_cast<std::size_t>(p - strPath.c_str()) + 1;
    }
    return nOffset;
}

std::string JoinPath(const std::string& strDir, const char* pszName)
{
    if (!strDir.empty() && (*LastChar(strDir) == '\\' || *LastChar(strDir) == '/'))
        return strDir + pszName;
    return strDir + "\\" + pszName;
}
