#include "cli/flash_station.h"

#include <cstdio>
#include <thread>

#include "cli/flash_board.h"
#include "cli/flash_platform.h"
#include "cli/flash_result.h"

namespace {

// How often a wait looks at the port and for Ctrl+C.
constexpr std::chrono::milliseconds kPollSlice {100};
// How long a port must stay present, or absent, before it counts: contacts bounce while a board
// is pressed into its fixture, and an adapter's device may come and go while it starts up.
constexpr std::chrono::milliseconds kSettle {500};

// Waits until the port has been present (bPresent) or absent for kSettle. False on Ctrl+C.
bool WaitForPort(const CFlashOptions& options, bool bPresent)
{
    auto tSince = std::chrono::steady_clock::now();
    bool bSettling = false;
    while (PendingStopExit() == 0) {
        const auto tNow = std::chrono::steady_clock::now();
        if (PortPresent(PortDeviceOf(options)) == bPresent) {
            if (!bSettling) {
                bSettling = true;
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

int RunStation(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log)
{
    CStationTotals totals;
    bool bFatal = false;
    const bool bPlug = options.eStation == StationMode::Plug;
    while (PendingStopExit() == 0) {
        if (bPlug) {
            Note(output, "waiting for a board on " + options.strPort, "wait", {{"port", options.strPort}});
            if (!WaitForPort(options, true))
                break;
        } else if (totals.nBoards > 0) {
            Note(output, "press Enter for the next board", "wait", {{"port", options.strPort}});
            const WaitEnd eEnd = WaitForEnter(kPollSlice);
            if (eEnd != WaitEnd::Done)
                break;
        }

        const int nBoard = totals.nBoards + 1;
        const CBoardResult result = FlashBoard(options, output, log, nBoard);
        ++totals.nBoards;
        const bool bOk = result.nExit == kExitProgrammed;
        ++(bOk ? totals.nOk : totals.nFailed);
        const double dSeconds = std::chrono::duration<double>(result.tEnd - result.tStart).count();
        Note(output, VerdictLine(nBoard, bOk, OutcomeName(result), dSeconds, totals), "board",
             {{"board", nBoard}, {"outcome", OutcomeName(result)}, {"ok", totals.nOk}, {"failed", totals.nFailed}});

        // A missing or mismatched image (or bootloader) fails every next board the same way.
        const StartFailure eStart = result.facts.eStartFailure;
        if (result.facts.eOutcome == RunOutcome::StartFailed &&
            (eStart == StartFailure::Firmware || eStart == StartFailure::Bootloader)) {
            bFatal = true;
            break;
        }
        if (bPlug && !WaitForPort(options, false))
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
