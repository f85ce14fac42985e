#pragma once
// Several slots at once: one child process per port (the engine runs one download per process),
// each a station of its own on one port. The children always speak JSON to this program, whatever
// its own output: each object of a slot gets "slot" (its name, else the port as given: SlotLabel)
// and goes to the sinks, the
// user's output among them, which renders it as text with the slot in front ("[/dev/ttyUSB0]
// board 3: OK ...") or as JSON. What a child prints on standard error is passed on, line by line,
// with the slot in front. A slot that fails, or whose adapter is unplugged, never stops the
// others. Ctrl+C reaches every slot; the program ends when every child has ended, and no child is
// left behind. No progress bar: several runs share one terminal.
// The children are started in flash_slots_posix.cpp (flash_slots_win32.cpp on Windows).
//
// Threads: the events go to the sinks on the main thread.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "station/events/station_events.h"

// Windows: the environment variable by which a child finds the named event its parent sets to
// stop every slot (flash_slots_win32.cpp sets it, flash_platform_win32.cpp waits on it).
constexpr const char* kSlotStopEventVariable = "TARNWICK_FLASH_SLOT_STOP";

// vecArgs: the program's arguments, as given; events: the sinks of the slots' objects (the
// user's output, a CSlotsOutput, among them). The exit status: 0 when every slot's boards were
// all programmed, 2 when a slot could not start, else 1.
int RunSlots(const std::vector<std::string>& vecArgs, const CFlashOptions& options, CStationEvents& events);

// The arguments of the child for strPort: "--port" strPort, "--json", then vecArgs (parsed
// already) without any --port, --http, --quiet or --json and their values, read as
// ParseFlashOptions reads them (a value that looks like an option is still a value).
std::vector<std::string> SlotArgs(const std::vector<std::string>& vecArgs, const std::string& strPort);

// One line of a slot's output as passed on as it is: text with "[slot] " in front; a JSON object
// with "slot" added (a line that is not JSON is passed on as text).
std::string SlotLine(const std::string& strSlot, const std::string& strLine, bool bJson);

// The parent's output of the slots' events: in JSON mode each object as a line; else its text
// lines (station/events/event_text.h) with "[slot] " in front, on standard output or error.
class CSlotsOutput : public CStationEvents {
public:
    CSlotsOutput(FlashOutput eMode, std::FILE* fpOut, std::FILE* fpErr) : m_eMode(eMode), m_fpOut(fpOut), m_fpErr(fpErr) {}
    void OnEvent(const nlohmann::ordered_json& event) override;

private:
    FlashOutput m_eMode;
    std::FILE* m_fpOut;
    std::FILE* m_fpErr;
};

// A line of a slot's standard output: a JSON object goes to events with "slot" added; any other
// line is printed as text with the slot in front.
void PassSlotOutput(const std::string& strSlot, const std::string& strLine, CStationEvents& events);
// A line of a slot's standard error, printed with the slot in front.
void PassSlotError(const std::string& strSlot, const std::string& strLine);

// The parent's exit status from its children's.
int SlotsExit(const std::vector<int>& vecExits);
