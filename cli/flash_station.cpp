#include "cli/flash_station.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "cli/flash_board.h"
#include "cli/flash_platform.h"
#include "cli/flash_ports.h"
#include "cli/flash_result.h"
#include "engine/port_record.h"

namespace {

// How often a wait looks at the port and for Ctrl+C.
constexpr std::chrono::milliseconds kPollSlice {100};
// How long a port must stay present, or absent, before it counts: contacts bounce while a board
// is pressed into its fixture, and an adapter's device may come and go while it starts up.
constexpr std::chrono::milliseconds kSettle {500};

// What a wait watches, as a text that is empty while there is no board: for a device path
// "present"; for usb:SERIAL the paths of the adapters with that serial number (vecRecords: the
// ports listed with them).
std::string PortState(const CFlashOptions& options, std::vector<CPortRecord>& vecRecords)
{
    if (options.strUsbSerial.empty())
        return PortPresent(PortDeviceOf(options)) ? "present" : "";
    vecRecords = ListPortRecords();
    std::string strState;
    for (const CPortRecord& record : FindPortsBySerial(vecRecords, options.strUsbSerial))
        strState += record.strPath + "\n";
    return strState;
}

// Waits until a board has been there (bPresent) or none has, unchanged for kSettle; vecRecords
// then holds the ports seen last (usb:SERIAL). False on Ctrl+C.
bool WaitForPort(const CFlashOptions& options, bool bPresent, std::vector<CPortRecord>& vecRecords)
{
    auto tSince = std::chrono::steady_clock::now();
    bool bSettling = false;
    std::string strSettling;
    while (PendingStopExit() == 0) {
        const auto tNow = std::chrono::steady_clock::now();
        const std::string strState = PortState(options, vecRecords);
        if (strState.empty() != bPresent) {
            if (!bSettling || strState != strSettling) {
                bSettling = true;
                strSettling = strState;
                tSince = tNow;
            } else if (tNow - tSince >= kSettle) {
                return true;
            }
        } else {
            bSettling = false;
        }
        std::this_thread::sleep_for(kPollSlice);
    }
    return false;
}

void Note(CFlashOutput& output, const std::string& strText, const char* pszType, nlohmann::ordered_json fields = {})
{
    nlohmann::ordered_json object = TypedObject(pszType);
    if (fields.is_object())
        object.update(fields);
    output.Note(strText, object);
}

}  // namespace

std::string VerdictLine(int nBoard, bool bOk, const char* pszOutcome, double dSeconds, const CStationTotals& totals)
{
    char szLine[200];
    if (bOk)
        std::snprintf(szLine, sizeof szLine, "board %d: OK in %.1f s (%d OK, %d failed)", nBoard, dSeconds, totals.nOk,
                      totals.nFailed);
    else
        std::snprintf(szLine, sizeof szLine, "board %d: FAILED (%s) in %.1f s (%d OK, %d failed)", nBoard, pszOutcome,
                      dSeconds, totals.nOk, totals.nFailed);
    return szLine;
}

int RunStation(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log, CStationEvents* pEvents)
{
    output.SetEvents(pEvents);
    CStationTotals totals;
    bool bFatal = false;
    const bool bPlug = options.eStation == StationMode::Plug;
    std::vector<CPortRecord> vecRecords;
    while (PendingStopExit() == 0) {
        if (bPlug) {
            Note(output, "waiting for a board on " + options.strPort, "wait", {{"port", options.strPort}});
            if (!WaitForPort(options, true, vecRecords))
                break;
        } else if (totals.nBoards > 0) {
            Note(output, "press Enter for the next board", "wait", {{"port", options.strPort}});
            const WaitEnd eEnd = WaitForEnter(kPollSlice);
            if (eEnd != WaitEnd::Done)
                break;
        }

        const int nBoard = totals.nBoards + 1;
        // A plug station's usb:SERIAL is the adapter that came with this board. Two at once (two
        // boards plugged in, or cloned adapters) cannot be told apart: that board fails unflashed
        // and the station goes on once they have gone, as after any failed board.
        CFlashOptions boardOptions = options;
        std::string strText;
        std::string strDetail;
        const bool bFound = !bPlug || options.strUsbSerial.empty() ||
                            ResolveUsbPort(vecRecords, boardOptions, strText, strDetail);
        const CBoardResult result = bFound ? FlashBoard(boardOptions, output, log, nBoard)
                                           : RefuseBoard(boardOptions, output, log, nBoard, strText, strDetail);
        ++totals.nBoards;
        const bool bOk = result.nExit == kExitProgrammed;
        ++(bOk ? totals.nOk : totals.nFailed);
        const double dSeconds = std::chrono::duration<double>(result.tEnd - result.tStart).count();
        Note(output, VerdictLine(nBoard, bOk, OutcomeName(result), dSeconds, totals), "board",
             {{"board", nBoard}, {"outcome", OutcomeName(result)}, {"ok", totals.nOk}, {"failed", totals.nFailed},
              {"seconds", std::round(dSeconds * 1000.0) / 1000.0}, {"record", LogRecord(boardOptions, result, nBoard)}});

        // A missing or mismatched image (or bootloader) fails every next board the same way.
        const StartFailure eStart = result.facts.eStartFailure;
        if (result.facts.eOutcome == RunOutcome::StartFailed &&
            (eStart == StartFailure::Firmware || eStart == StartFailure::Bootloader)) {
            bFatal = true;
            break;
        }
        if (bPlug && !WaitForPort(options, false, vecRecords))
            break;
    }
    char szTotals[160];
    std::snprintf(szTotals, sizeof szTotals, "station: %d %s, %d OK, %d failed", totals.nBoards,
                  totals.nBoards == 1 ? "board" : "boards", totals.nOk, totals.nFailed);
    Note(output, szTotals, "totals", {{"boards", totals.nBoards}, {"ok", totals.nOk}, {"failed", totals.nFailed}});
    if (bFatal)
        return kExitNotStarted;
    return totals.nFailed == 0 ? kExitProgrammed : kExitFailed;
}
