#pragma once
// tarnwick-flash --station on one port: the station's loop (station/station_loop.h) with this
// program's parts (cli/flash_board.h).
//
// Threads: the main thread; the waits look for Ctrl+C at least every 100 ms.

#include "cli/flash_log.h"
#include "cli/flash_options.h"
#include "station/serial/serial_numbers.h"
#include "station/events/station_events.h"

// Runs the station until Ctrl+C (or, in enter mode, the end of standard input), each board given
// the next of pSerials' numbers when there are any; its exit status as RunStation's.
int RunFlashStation(const CFlashOptions& options, CStationEvents& events, CFlashLog& log,
                    CSerialNumbers* pSerials = nullptr);
