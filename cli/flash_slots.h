#pragma once
// Several slots at once: one child process per port (the engine runs one download per process),
// each a station of its own on one port, their output passed on line by line with the slot in
// front ("[/dev/ttyUSB0] board 3: OK ..."; in JSON a "slot" field in each object). A slot that
// fails, or whose adapter is unplugged, never stops the others. Ctrl+C reaches every slot; the
// program ends when every child has ended, and no child is left behind.
// The children are started in flash_slots_posix.cpp (flash_slots_win32.cpp on Windows).

#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "station/station_events.h"

// Windows: the environment variable by which a child finds the named event its parent sets to
// stop every slot (flash_slots_win32.cpp sets it, flash_platform_win32.cpp waits on it).
constexpr const char* kSlotStopEventVariable = "TARNWICK_FLASH_SLOT_STOP";

// vecArgs: the program's arguments, as given. The exit status: 0 when every slot's boards were
// all programmed, 2 when a slot could not start, else 1. pEvents (may be null): where each object
// a slot prints (in JSON mode) goes too, with its "slot".
int RunSlots(const std::vector<std::string>& vecArgs, const CFlashOptions& options, CStationEvents* pEvents);

// The arguments of the child for strPort: vecArgs without any --port (nor --http: the parent
// serves every slot), then "--port" strPort.
std::vector<std::string> SlotArgs(const std::vector<std::string>& vecArgs, const std::string& strPort);

// One line of a slot's output as the parent prints it: text with "[slot] " in front; a JSON
// object with "slot" added (a line that is not JSON is passed on as text).
std::string SlotLine(const std::string& strSlot, const std::string& strLine, bool bJson);

// A line of a slot's standard output that is a JSON object, with "slot" added, to pEvents (if any).
void SlotEvent(const std::string& strSlot, const std::string& strLine, CStationEvents* pEvents);

// The parent's exit status from its children's.
int SlotsExit(const std::vector<int>& vecExits);
