#pragma once
// What tarnwick-flash needs of the operating system, one file per platform
// (flash_platform_posix.cpp, flash_platform_win32.cpp).

#include <cstdio>
#include <string>

// Turns Ctrl-C (and on Linux SIGTERM) into a stop request the main loop picks up; a broken
// pipe on standard output no longer ends the program before the port is let go.
void InstallStopHandlers();
// The exit status a stop request asks for (130 for Ctrl-C/SIGINT, 143 for SIGTERM), 0 for none.
int PendingStopExit();

bool IsTerminal(std::FILE* fp);

// What pins COMn (index 0..8) to a device: "COM1: /dev/ttyUSB3 (set by TARNWICK_COM1)" on Linux
// while that variable is set; empty otherwise, and always on Windows (COMn is the system's).
std::string ComPortPin(int nPort);

// Prints UTF-8 text (names of ports and adapters) on fp. A Windows console shows it in its own
// code page otherwise; files and pipes get the UTF-8 bytes as they are.
void PrintUtf8(std::FILE* fp, const std::string& strText);
