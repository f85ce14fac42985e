#pragma once
// What the desktop shows of a run beside the dialog: the taskbar button on Windows, the launcher
// entry on Linux. The transfer's progress while blocks go out, the failure while a failed run's
// box waits, nothing once the box is dismissed, the run is cancelled or the dialog ends; and
// whether a box waits for the technician while the dialog's window is not the active one.
// Decided here once for both dialogs: a platform only shows the view it is handed.
//
// It learns the run from the dialog's own requests (the progress bar's range and position, a
// run's box shown and dismissed) and, while a box shows, from how the run has decided
// (CDownloadRun::Decided()); never from texts or icons.
//
// Threads: UI thread only. The show function is called on it, with each view that differs from
// the one shown before.

#include <functional>

#include "engine/run_facts.h"

enum class IndicatorState : unsigned char {
    Hidden,    // no run to show
    Progress,  // the transfer's share done, dProgress
    Error,     // the run failed
};

struct CIndicatorView {
    IndicatorState eState = IndicatorState::Hidden;
    double dProgress = 0.0;  // 0 to 1
    bool bUrgent = false;    // a box waits for the technician while the window is elsewhere

    bool operator==(const CIndicatorView&) const = default;
};

class CRunIndicator {
public:
    using ShowFn = std::function<void(const CIndicatorView&)>;

    // Where the views go; the current view is shown at once.
    void SetShow(ShowFn fnShow);

    // PROGRAM pressed while no run is busy: a new run, which shows nothing until blocks go out.
    void RunStarting();
    // CANCEL, or the dialog ends: nothing shows, and nothing of this run will.
    void RunStopped();
    // The progress bar's requests, as the dialog carries them out.
    void ProgressRange(int nMin, int nMax);
    void ProgressPos(int nPos);
    // A run's box is about to show, with what the run has decided by then; and it was dismissed.
    void BoxShowing(RunOutcome eDecided);
    void BoxDismissed();
    // Whether the dialog (or a window of its own, such as its box) is the active window.
    void WindowActive(bool bActive);

    const CIndicatorView& View() const { return m_view; }

private:
    void Update(const CIndicatorView& view);

    ShowFn m_fnShow;
    CIndicatorView m_view;
    bool m_bRunLive = false;  // between PROGRAM and the end of its run
    bool m_bBoxShowing = false;
    bool m_bWindowActive = true;
    int m_nMin = 0;
    int m_nMax = 0;  // no range yet while m_nMax <= m_nMin
};
