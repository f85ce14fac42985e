// This program as its slots run it, on Linux: /proc/self/exe, given the arguments as they came.
#include "cli/flash_slots.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

bool SlotProgram(const std::vector<std::string>& vecGiven, std::string& strPath, std::vector<std::string>& vecArgs,
                 std::string& strError)
{
    char szSelf[4096];
    const ssize_t nSelf = ::readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (nSelf <= 0) {
        strError = std::string("/proc/self/exe: ") + std::strerror(errno);
        return false;
    }
    strPath.assign(szSelf, static_cast<std::size_t>(nSelf));
    vecArgs = vecGiven;
    return true;
}
