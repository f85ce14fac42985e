#pragma once
// What the Windows tests need to know of the system they run on.

#include <string>

// Wine, not Windows: some behaviour of the port differs (see the tests that ask).
bool RunningUnderWine();

// A Windows path for a path given on the command line: a Linux path is taken as Wine's Z: drive.
std::string WindowsPath(std::string strPath);

// The program a test examines, named on its command line as --exe=PATH; empty when not given.
std::string ExeArgument(int argc, char** argv);
