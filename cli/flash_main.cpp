// tarnwick-flash: flashes one device from the command line with the dialog's engine and texts.
#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <optional>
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
#include "platform/program_start.h"
#include "station/board/board_record.h"
#include "station/events/event_objects.h"
#include "station/http/http_server.h"
#include "station/image/image_hash.h"
#include "station/serial/serial_numbers.h"
#include "station/http/station_view.h"
#ifdef TARNWICK_LINE_DB
#include "linedb/line_db.h"
#include "station/records/record_outbox.h"
#include "station/values/line_db_values.h"
#endif
#include "version.h"

namespace {

// The station's view, seen over HTTP while the station runs.
struct CStationHttp {
    std::unique_ptr<CStationView> view;
    std::unique_ptr<CHttpServer> server;
};

// The station's view for --http, made before it is served (ServeStationHttp), so that the page
// and /metrics hold what the start found from their first answer.
void MakeStationView(const CFlashOptions& options, CStationHttp& http)
{
    CStationFacts facts;
    facts.strHost = HostName();
    facts.trace = BoardTraceOf(options);
    facts.strVersion = TARNWICK_VERSION;
    // The page's tooltip shows the full path, as every board's record has it.
    facts.strFirmware = FirmwarePath(options.strFirmware);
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
    std::vector<std::string> vecPorts;
    for (const std::string& strValue : options.vecPorts) {
        std::string strName;
        std::string strPort;
        SplitSlotName(strValue, strName, strPort);
        vecSlots.push_back(SlotLabel(strValue));
        vecPorts.push_back(strPort);
    }
    if (vecSlots.empty()) {
        vecSlots.push_back(options.strPort);
        vecPorts.push_back(options.strPort);
    }
    http.view = std::make_unique<CStationView>(std::move(facts), vecSlots, CStationView::kHistory, vecPorts);
}

// Starts serving the station's view where --http says. False when it cannot listen there (the
// reason on standard error): the station then ends before its first board.
bool ServeStationHttp(const CFlashOptions& options, CStationHttp& http)
{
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
    if (const std::optional<int> nExit =
            StartProgram("tarnwick-flash", TARNWICK_VERSION, argc, argv, options, ParseFlashOptions, FlashUsage))
        return *nExit;
    std::string strError;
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
    // A station whose every board would be refused says so now, not at its first board.
    if (options.eStation != StationMode::None) {
        CBoardResult refusal;
        if (!CheckFlashStation(options, serials.get(), refusal)) {
            CFlashOutput(options.eOutput, stdout, stderr, false).OnEvent(ResultEvent(refusal));
            return kExitNotStarted;
        }
    }
    // The line's database: a connection string with a password, another schema version or an
    // unknown pool is refused before any board; a server not answering yet is not (the station
    // tries again at each board). Its events reach the outputs added below.
    CStationEventFan events;
#ifdef TARNWICK_LINE_DB
    CRecordOutbox outbox;  // outlives lineValues, which writes to it
#endif
    std::unique_ptr<CBoardValues> lineValues;
    std::function<void()> fnTellLine = [] {};
#ifdef TARNWICK_LINE_DB
    // Several slots: each child has its own outbox and connection; the parent holds neither.
    const bool bSlots = options.eStation != StationMode::None && options.vecPorts.size() > 1;
    if (!options.strLineDb.empty() && !CheckConninfo(options.strLineDb, strError)) {
        std::fprintf(stderr, "tarnwick-flash: --line-db: %s\n", strError.c_str());
        return kExitNotStarted;
    }
    if (!options.strLineDb.empty() && !bSlots) {
        std::string strNote;
        if (!outbox.Open(OutboxPath(options), strError, strNote)) {
            std::fprintf(stderr, "tarnwick-flash: outbox: %s\n", strError.c_str());
            return kExitNotStarted;
        }
        if (!strNote.empty())
            std::fprintf(stderr, "tarnwick-flash: outbox: %s\n", strNote.c_str());
        auto line =
            std::make_unique<CLineDbValues>(options.strLineDb, HostName(), options.vecPools, outbox, &events);
        const LineDbStart eStart = line->Open(strError);
        if (eStart == LineDbStart::Refused) {
            std::fprintf(stderr, "tarnwick-flash: line database: %s\n", strError.c_str());
            return kExitNotStarted;
        }
        if (eStart == LineDbStart::NotAnswering) {
            std::fprintf(stderr, "tarnwick-flash: line database not answering: %s (boards wait for it)\n",
                         strError.c_str());
            std::fflush(stderr);
        }
        fnTellLine = [pLine = line.get()] { pLine->TellAgain(); };
        lineValues = std::move(line);
    }
#endif
    CStationHttp http;
    if (options.bHttp)
        MakeStationView(options, http);
    if (options.eStation != StationMode::None && options.vecPorts.size() > 1) {
        // Each slot has its own connection.
        lineValues.reset();
        if (http.view && !ServeStationHttp(options, http))
            return kExitNotStarted;
        CSlotsOutput slotsOutput(options.eOutput, stdout, stderr);
        CStationEventFan slotEvents;
        slotEvents.Add(slotsOutput);
        if (http.view)
            slotEvents.Add(*http.view);
        return RunSlots(std::vector<std::string>(argv + 1, argv + argc), options, slotEvents);
    }
    CFlashOutput output(options.eOutput, stdout, stderr, IsTerminal(stderr), IsTerminal(stdout));
    // Every output and record is a sink of the station's events.
    events.Add(output);
    if (http.view)
        events.Add(*http.view);
    // What the start found of the line's database, for the page and metrics from their first
    // answer: told before the view is served.
    if (http.view && lineValues)
        fnTellLine();
    if (http.view && !ServeStationHttp(options, http))
        return kExitNotStarted;
    // A plug station's adapter comes with each board: the station looks for it at every board.
    if (!options.query.Empty() && options.eStation != StationMode::Plug) {
        std::string strText;
        std::string strDetail;
        if (!ResolveQueriedPort(ListPortRecords(), options, strText, strDetail))
            return RefuseFlashBoard(options, events, log, strText, strDetail, lineValues.get());
    }
    if (options.eStation != StationMode::None)
        return RunFlashStation(options, events, log, serials.get(), lineValues.get());
    return FlashBoard(options, events, log, serials.get(), lineValues.get());
}
