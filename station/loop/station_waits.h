#pragma once
// What the station's waits need of the operating system, one file per platform
// (station_waits_posix.cpp, station_waits_win32.cpp).
//
// Threads: any one thread at a time; WaitForEnter reads standard input.

#include <chrono>
#include <functional>
#include <string>

enum class WaitEnd { Done, Stopped, EndOfInput };

// Whether strDevice names a port that is there now (a device node, or a link to one).
bool PortPresent(const std::string& strDevice);

// Waits for a line on standard input, asking stopRequested every slice (and ending with Stopped
// when it says so). On a terminal, what was typed before the wait began is discarded.
WaitEnd WaitForEnter(std::chrono::milliseconds slice, const std::function<bool()>& stopRequested);
