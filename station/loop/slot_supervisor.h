#pragma once
// Several slots at once: one child process per port (the engine runs one download per process),
// each a station of its own on one port, speaking JSON to this process. Each object of a slot gets
// "slot" (the slot's label) and goes to the sinks; any other line of its standard output, and
// every line of its standard error, is printed with "[slot] " in front. A slot that fails, or whose
// adapter is unplugged, never stops the others. The stop is the station's clock's: at the first
// StopExit() it reports, it is passed on to every child once (Linux: SIGINT to each; Windows: the
// named event in kSlotStopEventVariable, which every child waits on); each child then ends as on
// its own Ctrl+C, with its totals. The supervisor returns when every child has ended, and leaves no
// child behind. The children are started in slot_supervisor_posix.cpp (slot_supervisor_win32.cpp
// on Windows), with the platform library's child_spawn.
//
// Threads: SuperviseSlots runs on the caller's thread (the station's main thread), which alone
// calls the clock and the sinks' events. print is called one line at a time, never concurrently:
// on the main thread, and on Windows also on a slot's reader thread (standard error's lines).
// Ownership: the children, their pipes and reader threads are the supervisor's, all ended and
// closed before it returns; the clock, the sinks and print are the caller's.
// Time-outs: none of its own; the clock is looked at at least every 100 ms, so a stop reaches
// the children within 100 ms; the children end by themselves, stopped or not.

#include <functional>
#include <string>
#include <vector>

#include "station/events/event_text.h"
#include "station/events/station_events.h"
#include "station/loop/station_board.h"

// Windows: the environment variable by which a child finds the named event its parent sets to
// stop every slot (slot_supervisor_win32.cpp sets it, the child's stop handling waits on it).
constexpr const char* kSlotStopEventVariable = "TARNWICK_FLASH_SLOT_STOP";

// One slot's child: what its lines are prefixed with, and its arguments after the program's name.
struct CSlotChild {
    std::string strLabel;
    std::vector<std::string> vecArgs;
};

// Prints one line of text (its line end included) on standard output or error, and flushes it.
using SlotPrint = std::function<void(TextStream eStream, const std::string& strText)>;

// Runs strProgram (UTF-8) once for each of vecSlots, its standard input the null device, and
// supervises them until every one has ended: their objects to events, their other lines to print,
// the clock's stop to every child. A slot that cannot start is told on print's standard error
// ("[slot] tarnwick-flash: cannot start the slot: reason") and counts as exit status 2. The exit
// status: SlotsExit of the children's (a child ended by a signal counts as 1).
int SuperviseSlots(const std::string& strProgram, const std::vector<CSlotChild>& vecSlots, CStationClock& clock,
                   CStationEvents& events, const SlotPrint& print);

// One line of a slot's output as passed on as it is: text with "[slot] " in front; a JSON object
// with "slot" added (a line that is not JSON is passed on as text).
std::string SlotLine(const std::string& strSlot, const std::string& strLine, bool bJson);

// A line of a slot's standard output: a JSON object goes to events with "slot" added; any other
// line is printed on standard output with the slot in front.
void PassSlotOutput(const std::string& strSlot, const std::string& strLine, CStationEvents& events,
                    const SlotPrint& print);
// A line of a slot's standard error, printed on standard error with the slot in front.
void PassSlotError(const std::string& strSlot, const std::string& strLine, const SlotPrint& print);

// The station's exit status from its slots': 2 when any slot could not start (or its station
// refused to), else 0 when every slot's boards were all programmed, else 1.
int SlotsExit(const std::vector<int>& vecExits);
