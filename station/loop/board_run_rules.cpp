/*
 * Drives a board's run from the station's main thread and turns how it ended into an exit status
 * and text. ServeUntilEnded serves the run in slices while it is busy, cancelling it at most once,
 * on a stop or when the deadline passes. SettleBoardExit then reads the run's outcome together
 * with the CRunStop returned.
 */
#include "station/loop/board_run_rules.h"

#include <cstdio>
#include <optional>

CRunStop ServeUntilEnded(CStationClock& clock, CBoardRunSteps& run, std::chrono::steady_clock::time_point tStart,
                         double dTimeoutSeconds)
{
    // There is no deadline when the timeout is 0 or less. Otherwise, for example, 2.5 s is
    // converted to steady_clock ticks and added to tStart.
    const auto tDeadline =
        dTimeoutSeconds > 0
            ? std::optional(tStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(dTimeoutSeconds)))
            : std::nullopt;
    CRunStop stop;
    bool bCancelled = false;
    while (run.IsBusy()) {
        // The stop is checked before the deadline. When both hold on the same pass, the stop's
        // exit status wins and bTimedOut stays false.
        if (!bCancelled && (stop.nStopExit = clock.StopExit()) != 0) {
            run.Cancel();
            bCancelled = true;
        }
        if (!bCancelled && tDeadline && clock.Now() >= *tDeadline) {
            // A dead board, or one that never gives the answer awaited, would hold the slot for ever.
            run.Cancel();
            bCancelled = true;
            stop.bTimedOut = true;
        }
        // The run keeps being served after the cancel, until it ends by itself.
        run.Serve(CLoaderUi::kServeSlice, bCancelled);
    }
    return stop;
}

void SettleBoardExit(const CRunStop& stop, double dTimeoutSeconds, const std::string& strBoxText, CBoardResult& result)
{
    result.bTimedOut = false;
    switch (result.facts.eOutcome) {
    case RunOutcome::Programmed:
        result.nExit = kExitProgrammed;
        result.strText = strBoxText;
        return;
    case RunOutcome::Cancelled:
        // A cancelled run is put down first to a stop, then to the time limit. A cancel caused by
        // neither falls through to the failure below.
        if (stop.nStopExit != 0) {
            result.nExit = stop.nStopExit;
            result.strText = "Cancelled";
            return;
        }
        if (stop.bTimedOut) {
            result.bTimedOut = true;
            result.nExit = kExitTimedOut;
            char szText[64];
            // %g keeps the number short: a timeout of 90 gives "Timed out after 90 s".
            std::snprintf(szText, sizeof szText, "Timed out after %g s", dTimeoutSeconds);
            result.strText = szText;
            return;
        }
        break;
    default:
        break;
    }
    result.nExit = kExitFailed;
    result.strText = strBoxText.empty() ? "XMODEM Download Failure" : strBoxText;
    // The detail is taken as it stands from the facts' strPortLost, which may be empty.
    result.strDetail = result.facts.strPortLost;
}
