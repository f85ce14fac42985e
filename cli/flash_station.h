#pragma once
// tarnwick-flash --station on one port: the station's loop (station/loop/station_loop.h) with this
// program's parts (cli/flash_board.h).
//
// Threads: the main thread; the waits look for Ctrl+C at least every 100 ms.

#include "cli/flash_log.h"
#include "cli/flash_options.h"
#include "station/board/board_result.h"
#include "station/serial/serial_numbers.h"
#include "station/events/station_events.h"

// What would refuse every board of options' station the same way, found before its first board
// (as a single run finds it before its port): the image, its pin and the board's number in it
// (CheckBoardImage), then the bootloader (CheckBootloader). False with the refusal in result.
bool CheckFlashStation(const CFlashOptions& options, const CSerialNumbers* pSerials, CBoardResult& result);

// Runs the station until Ctrl+C (or, in enter mode, the end of standard input), each board given
// the next of pSerials' numbers when there are any and pValues' values (the line's database); its exit status as RunStation's.
int RunFlashStation(const CFlashOptions& options, CStationEvents& events, CFlashLog& log,
                    CSerialNumbers* pSerials = nullptr, CBoardValues* pValues = nullptr);
