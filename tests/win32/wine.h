#pragma once
// What the Windows tests need to know of the system they run on.

#include <windows.h>

#include <string>

// Wine, not Windows: some behaviour of the port differs (see the tests that ask).
bool RunningUnderWine();

// A Windows path for a path given on the command line: a Linux path is taken as Wine's Z: drive.
std::string WindowsPath(std::string strPath);

// A path given on a test program's command line as pszOption followed by the path (for example
// "--exe=PATH"), as a Windows path; empty when not given.
std::string PathArgument(int argc, char** argv, const char* pszOption);

// A visible top-level window of the process with this caption; null when there is none.
HWND FindProcessWindow(DWORD dwProcessId, const char* pszCaption);
