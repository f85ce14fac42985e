#pragma once
// The working directory and path names in the host's own 8-bit form, the form fopen() takes: on
// Windows the process's code page (the one the -A calls and the C run-time use), on Linux the
// file system's bytes. Choose File goes through these, so that a path travels in one encoding
// from the chooser to the field, the working directory, g_szBootloaderPath and fopen().
// The platform calls live in one file per platform: host_path_posix.cpp, host_path_win32.cpp.

#include <cstddef>
#include <optional>
#include <string>

std::optional<std::string> GetWorkingDirectory();
bool SetWorkingDirectory(const std::string& strDir);
// Where the file name begins in strPath: just after its last separator, 0 when it has none.
std::size_t FileNameOffset(const std::string& strPath);
// strDir, the host's separator (unless strDir already ends in one) and pszName.
std::string JoinPath(const std::string& strDir, const char* pszName);
