// Linux side of host_path.h: names are the file system's bytes, used as they are.
#include "run/host_path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

// getcwd fails with ERANGE while the buffer is too small, so the loop doubles it (1024, 2048,
// 4096…) until the path fits; any other error gives nullopt.
std::optional<std::string> GetWorkingDirectory()
{
    std::vector<char> vecBuffer(1024);
    while (getcwd(vecBuffer.data(), vecBuffer.size()) == nullptr) {
        if (errno != ERANGE)
            return std::nullopt;
        vecBuffer.resize(vecBuffer.size() * 2);
    }
    return std::string(vecBuffer.data());
}

bool SetWorkingDirectory(const std::string& strDir)
{
    return chdir(strDir.c_str()) == 0;
}

std::size_t FileNameOffset(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    // For "/dir/a.bin" the last slash is at 4, so the name starts at 5; "a.bin", with no slash,
    // gives 0.
    return nSlash == std::string::npos ? 0 : nSlash + 1;
}

std::string JoinPath(const std::string& strDir, const char* pszName)
{
    return !strDir.empty() && strDir.back() == '/' ? strDir + pszName : strDir + "/" + pszName;
}
