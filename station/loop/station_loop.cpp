#include "station/loop/station_loop.h"

namespace {

// Waits until a board has been there (bPresent) or none has, unchanged for kSettle. False on a
// stop.
bool WaitForPort(CStationParts& parts, bool bPresent)
{
    auto tSince = parts.clock.Now();
    bool bSettling = false;
    std::string strSettling;
    while (!parts.clock.StopRequested()) {
        const auto tNow = parts.clock.Now();
        const std::string strState = parts.pPorts->State();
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
        parts.clock.Sleep(kPollSlice);
    }
    return false;
}

}  // namespace

int RunStation(const CStationSettings& settings, CStationParts& parts)
{
    CStationTotals totals;
    bool bFatal = false;
    const bool bPlug = settings.eWait == StationWait::Plug;
    bool bAgain = false;  // the board before was refused for a passing reason: it is still there
    while (!parts.clock.StopRequested()) {
        if (bPlug) {
            parts.events.OnEvent(WaitEvent(settings.strPort, StationWait::Plug));
            if (!WaitForPort(parts, true))
                break;
        } else if (totals.nBoards > 0 && !bAgain) {
            parts.events.OnEvent(WaitEvent(settings.strPort, StationWait::Enter));
            if (parts.enter() != WaitEnd::Done)
                break;
        }

        const int nBoard = totals.nBoards + 1;
        // Two adapters at once (two boards plugged in, or cloned adapters) cannot be told apart:
        // that board fails unflashed and the station goes on once they have gone, as after any
        // failed board.
        CBoardTarget target;
        std::string strText;
        std::string strDetail;
        const bool bFound = parts.pPorts->Target(target, strText, strDetail);
        const CBoardDone done = bFound ? RunBoard(settings, target, parts, nBoard, bAgain)
                                       : RefuseBoard(settings, target, parts, nBoard, strText, strDetail);
        const CBoardResult& result = done.result;
        // A refusal repeated while the board waits is no board of its own: the totals, the
        // verdict line and the metrics count the board once, not once a second.
        if (done.bRecorded) {
            ++totals.nBoards;
            ++(result.nExit == kExitProgrammed ? totals.nOk : totals.nFailed);
            parts.events.OnEvent(BoardEvent(nBoard, result, totals, done.record));
        }

        // A missing or mismatched image (or bootloader) fails every next board the same way.
        const StartFailure eStart = result.facts.eStartFailure;
        if (result.facts.eOutcome == RunOutcome::StartFailed &&
            (eStart == StartFailure::Firmware || eStart == StartFailure::Bootloader)) {
            bFatal = true;
            break;
        }
        bAgain = result.bRetry;
        if (result.bRetry) {
            // The same board again, still in its fixture, once the station has waited a little.
            const auto tUntil = parts.clock.Now() + kRetryPause;
            while (!parts.clock.StopRequested() && parts.clock.Now() < tUntil)
                parts.clock.Sleep(kPollSlice);
            continue;
        }
        if (bPlug && !WaitForPort(parts, false))
            break;
    }
    parts.events.OnEvent(TotalsEvent(totals));
    if (bFatal)
        return kExitNotStarted;
    return totals.nFailed == 0 ? kExitProgrammed : kExitFailed;
}
