#pragma once
// Several slots at once (--station with several --port): this program's side of the station's
// slot supervisor (station/loop/slot_supervisor.h), which starts one child per port, passes their
// output and the stop on and makes the exit status from theirs. Here: which program the children
// are and their arguments (the option table's), the system's clock (Ctrl+C as the stop), and the
// user's output of the slots' objects, which renders each as text with the slot in front
// ("[/dev/ttyUSB0] board 3: OK ...") or as JSON. No progress bar: several runs share one terminal.
// This program's path and arguments come from flash_slots_posix.cpp (flash_slots_win32.cpp).
//
// Threads: the main thread; the events go to the sinks on it.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "station/events/station_events.h"
#include "station/loop/slot_supervisor.h"

// vecArgs: the program's arguments, as given; events: the sinks of the slots' objects (the
// user's output, a CSlotsOutput, among them). The exit status: 0 when every slot's boards were
// all programmed, 2 when a slot could not start, else 1.
int RunSlots(const std::vector<std::string>& vecArgs, const CFlashOptions& options, CStationEvents& events);

// This program as its slots run it: its path (UTF-8), and its arguments after its name (vecGiven
// on Linux; on Windows as Windows splits the command line, so that nothing outside the code page
// is lost). False with strError ("call: reason") when the path cannot be told.
bool SlotProgram(const std::vector<std::string>& vecGiven, std::string& strPath, std::vector<std::string>& vecArgs,
                 std::string& strError);

// The arguments of the child for strPort: "--port" strPort, "--json", "--outbox" strOutbox
// (unless empty), then vecArgs (parsed already) without any --port, --http, --quiet, --json or
// --outbox and their values, read as ParseFlashOptions reads them (a value that looks like an
// option is still a value).
std::vector<std::string> SlotArgs(const std::vector<std::string>& vecArgs, const std::string& strPort,
                                  const std::string& strOutbox = std::string());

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

// A slot's line printed on this program's standard output or error, as UTF-8.
void PrintSlotText(TextStream eStream, const std::string& strText);
// A line of a slot's standard output, passed on with PrintSlotText as the text's printer.
void PassSlotOutput(const std::string& strSlot, const std::string& strLine, CStationEvents& events);
