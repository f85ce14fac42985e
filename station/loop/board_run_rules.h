#pragma once
// The rules a board's run is held to, the same for a single run and each board of a station: a
// stop (Ctrl+C, SIGTERM) or the time limit (--timeout) cancels it, as CANCEL does, and its outcome
// becomes the board's exit status and text. Time and the stop are the station's clock's
// (station_board.h), so that a test's clock drives them as it drives the station's waits.
//
// Threads: the station's main thread, which is the run's UI thread: it serves the run's requests
// between its looks at the clock.

#include <chrono>
#include <string>

#include "engine/loader_ui.h"
#include "station/board/board_result.h"
#include "station/loop/station_board.h"

// A download under way, as the front end that started it drives it.
class CBoardRunSteps {
public:
    virtual ~CBoardRunSteps() = default;
    // Whether the run has not ended yet.
    virtual bool IsBusy() = 0;
    // Asks the run to stop; it ends by itself soon after. Called at most once.
    virtual void Cancel() = 0;
    // Serves the run's requests, waiting at most slice for one, and tells what they showed;
    // bCancelled: the run was asked to stop (nothing more is to be hinted at).
    virtual void Serve(std::chrono::milliseconds slice, bool bCancelled) = 0;
};

// Why a run was asked to stop, if it was.
struct CRunStop {
    int nStopExit = 0;       // the stop's exit status (130, 143); 0: no stop
    bool bTimedOut = false;  // the time limit ran out first
};

// Serves run until it ends, cancelling it once: at the first stop the clock reports, or once
// dTimeoutSeconds (> 0; 0: no limit) have passed on the clock since tStart, whichever comes first.
CRunStop ServeUntilEnded(CStationClock& clock, CBoardRunSteps& run, std::chrono::steady_clock::time_point tStart,
                         double dTimeoutSeconds);

// Fills result's exit status, text and bTimedOut (and, for a failure, its detail) from its facts
// (filled already) and why the run was stopped. A run decided before the stop took effect keeps
// that outcome: a programmed device is never reported as cancelled. strBoxText: the run's last
// box, the result's text where the run's own outcome stands.
void SettleBoardExit(const CRunStop& stop, double dTimeoutSeconds, const std::string& strBoxText, CBoardResult& result);
