#pragma once
// Board after board on one port without restarting: wait for a new board, flash it, record it,
// tell its verdict with running totals, and wait for the next. A board is never flashed twice
// without leaving: in plug mode the port must go away (debounced) before the next one counts,
// in enter mode the operator presses Enter. In plug mode the port watch is asked for the board's
// target at every board (usb:SERIAL: the adapter comes with it); a board whose target cannot be
// told fails unflashed. A stop during a wait ends the station at once, during a board it is the
// run's to cancel; the totals come last either way.
//
// Events, in order: per board a "wait" (plug mode; enter mode from the second board on), the
// run's own, its "result", its "board" (the verdict, with its record); at the end "totals".
//
// Threads: the station's main thread; a wait asks the clock for a stop every kPollSlice.

#include <chrono>

#include "station/loop/station_board.h"

// How often a wait looks at the port and for a stop.
constexpr std::chrono::milliseconds kPollSlice {100};
// How long a port must stay present, or absent, before it counts: contacts bounce while a board
// is pressed into its fixture, and an adapter's device may come and go while it starts up.
constexpr std::chrono::milliseconds kSettle {500};
// How long a station waits before it tries a board again that was refused for a passing reason
// (the line's database not answering).
constexpr std::chrono::milliseconds kRetryPause {1000};

// Runs the station until a stop (or, in enter mode, the end of the operator's input). The exit
// status: 0 when every board was programmed, 1 otherwise, 2 when a board could not even start
// for a reason every next board would share (the image or bootloader missing, a mismatched
// image).
int RunStation(const CStationSettings& settings, CStationParts& parts);
