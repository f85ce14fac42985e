#pragma once
// Board after board on one port without restarting: wait for a new board, flash it, record it,
// say the verdict with running totals, and wait for the next. A board is never flashed twice
// without leaving: in plug mode the port must go away (debounced) before the next one counts,
// in enter mode the operator presses Enter. In plug mode usb:SERIAL is looked up at every board
// (the adapter comes with it): a board is there when exactly one adapter with the serial number
// is; two or more at once fail that board unflashed. Ctrl+C during a wait ends the station at once,
// during a board it cancels that board; the totals come last either way.
//
// Threads: the main thread; the waits look for a stop request at least every 100 ms.

#include <chrono>
#include <string>

#include "cli/flash_log.h"
#include "cli/flash_options.h"
#include "cli/flash_output.h"

struct CStationTotals {
    int nBoards = 0;
    int nOk = 0;
    int nFailed = 0;
};

// Runs the station until Ctrl+C (or, in enter mode, the end of standard input). The exit status:
// 0 when every board was programmed, 1 otherwise, 2 when a board could not even start for a
// reason every next board would share (the image or bootloader missing, a mismatched image).
// pEvents (may be null): where every object of the station goes too, whatever the output mode.
int RunStation(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log, CStationEvents* pEvents);

// "board 12: OK in 91.2 s (11 OK, 1 failed)", or "board 3: FAILED (transfer-failed) in ...".
std::string VerdictLine(int nBoard, bool bOk, const char* pszOutcome, double dSeconds, const CStationTotals& totals);

// What the station's waits need of the operating system (flash_station_posix.cpp,
// flash_station_win32.cpp).
enum class WaitEnd { Done, Stopped, EndOfInput };
// Whether strDevice names a port that is there now (a device node, or a link to one).
bool PortPresent(const std::string& strDevice);
// Waits for a line on standard input, looking for a stop request every slice. On a terminal, what
// was typed before the wait began is discarded.
WaitEnd WaitForEnter(std::chrono::milliseconds slice);
