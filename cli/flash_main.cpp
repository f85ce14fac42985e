// tarnwick-flash: flashes one device from the command line with the dialog's engine and texts.
#include <chrono>
#include <cstdio>
#include <memory>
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
#include "station/events/event_objects.h"
#include "station/http/http_server.h"
#include "station/image/image_hash.h"
#include "station/serial/serial_numbers.h"
#include "station/http/station_view.h"
#include "version.h"

namespace {

// The station's view, seen over HTTP while the station runs.
struct CStationHttp {
    std::unique_ptr<CStationView> view;
    std::unique_ptr<CHttpServer> server;
};

// Starts serving the station's view where --http says. False when it cannot listen there (the
// reason on standard error): the station then ends before its first board.
bool StartStationHttp(const CFlashOptions& options, CStationHttp& http)
{
    CStationFacts facts;
    facts.strHost = HostName();
    facts.strVersion = TARNWICK_VERSION;
    facts.strFirmware = options.strFirmware;
    // What the page shows above the slots; each board's record still hashes the image it sends.
    CFileHash image;
    std::string strIgnored;
    if (Sha256File(options.strFirmware, image, strIgnored))
        facts.strSha256 = image.strSha256;
    facts.strStarted = UtcTimeNow();
    facts.dStartedUnixSeconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The slots are known from the start: every --port, or the one default port.
    std::vector<std::string> vecSlots;
    for (const std::string& strPort : options.vecPorts)
        vecSlots.push_back(SlotLabel(strPort));
    if (vecSlots.empty())
        vecSlots.push_back(options.strPort);
    http.view = std::make_unique<CStationView>(std::move(facts), vecSlots);
    http.server = std::make_unique<CHttpServer>(*http.view);
    std::string strError;
    if (!http.server->Start(options.http, strError)) {
        std::fprintf(stderr, "tarnwick-flash: cannot listen on %s: %s\n", EndpointText(options.http).c_str(),
                     strError.c_str());
        return false;
    }
    std::fprintf(stderr, "tarnwick-flash: serving http://%s/\n", EndpointText(http.server->Bound()).c_str());
    std::fflush(stderr);
    return true;
}

}  // namespace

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
    // So is a list or state of numbers that cannot be read (the slots' parent reads it too, before
    // any child starts).
    std::unique_ptr<CSerialNumbers> serials;
    if (options.bSerial) {
        serials = std::make_unique<CSerialNumbers>(options.serial);
        if (!serials->Open(strError)) {
            std::fprintf(stderr, "tarnwick-flash: serial numbers: %s\n", strError.c_str());
            return kExitNotStarted;
        }
    }
    CStationHttp http;
    if (options.bHttp && !StartStationHttp(options, http))
        return kExitNotStarted;
    if (options.eStation != StationMode::None && options.vecPorts.size() > 1) {
        CSlotsOutput slotsOutput(options.eOutput, stdout, stderr);
        CStationEventFan slotEvents;
        slotEvents.Add(slotsOutput);
        if (http.view)
            slotEvents.Add(*http.view);
        return RunSlots(std::vector<std::string>(argv + 1, argv + argc), options, slotEvents);
    }
    CFlashOutput output(options.eOutput, stdout, stderr, IsTerminal(stderr));
    // Every output and record is a sink of the station's events.
    CStationEventFan events;
    events.Add(output);
    if (http.view)
        events.Add(*http.view);
    // A plug station's adapter comes with each board: the station looks for it at every board.
    if (!options.query.Empty() && options.eStation != StationMode::Plug) {
        std::string strText;
        std::string strDetail;
        if (!ResolveQueriedPort(ListPortRecords(), options, strText, strDetail))
            return RefuseFlashBoard(options, events, log, strText, strDetail);
    }
    if (options.eStation != StationMode::None)
        return RunFlashStation(options, events, log, serials.get());
    return FlashBoard(options, events, log, serials.get());
}
