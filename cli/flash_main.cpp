// tarnwick-flash: flashes one device from the command line with the dialog's engine and texts.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "cli/flash_output.h"
#include "cli/flash_platform.h"
#include "cli/flash_board.h"
#include "cli/flash_log.h"
#include "cli/flash_ports.h"
#include "cli/flash_slots.h"
#include "cli/flash_station.h"
#include "station/event_objects.h"
#include "version.h"

int main(int argc, char** argv)
{
    InstallStopHandlers();
    CFlashOptions options;
    std::string strError;
    if (!ParseFlashOptions(std::vector<std::string>(argv + 1, argv + argc), options, strError)) {
        std::fprintf(stderr, "tarnwick-flash: %s\nTry 'tarnwick-flash --help'.\n", strError.c_str());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(FlashUsage().c_str(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::printf("tarnwick-flash %s\n", TARNWICK_VERSION);
        return 0;
    }
    if (options.bListPorts) {
        PrintPortList(ListPortsForDisplay(), options.eOutput == FlashOutput::Json, stdout);
        return 0;
    }

    // An unwritable log is found before any board (or slot), not after the first one was flashed.
    CFlashLog log;
    if (!options.strLog.empty() && !log.Open(options.strLog, strError)) {
        std::fprintf(stderr, "tarnwick-flash: cannot write the log: %s\n", strError.c_str());
        return kExitNotStarted;
    }
    if (options.eStation != StationMode::None && options.vecPorts.size() > 1) {
        CSlotsOutput slotsOutput(options.eOutput, stdout, stderr);
        CStationEventFan slotEvents;
        slotEvents.Add(slotsOutput);
        return RunSlots(std::vector<std::string>(argv + 1, argv + argc), options, slotEvents);
    }
    CFlashOutput output(options.eOutput, stdout, stderr, IsTerminal(stderr));
    // Every output and record is a sink of the station's events.
    CStationEventFan events;
    events.Add(output);
    // A plug station's adapter comes with each board: the station looks for it at every board.
    if (!options.strUsbSerial.empty() && options.eStation != StationMode::Plug) {
        CBoardResult result;
        if (!ResolveUsbPort(ListPortRecords(), options, result.strText, result.strDetail)) {
            result.nExit = kExitNotStarted;
            result.facts.eOutcome = RunOutcome::StartFailed;
            result.facts.eStartFailure = StartFailure::Port;
            events.OnEvent(ResultEvent(result));
            return kExitNotStarted;
        }
    }
    if (options.eStation != StationMode::None)
        return RunFlashStation(options, events, log);
    return FlashBoard(options, events, log);
}
