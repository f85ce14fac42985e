#pragma once
// What the main dialog does, free of any window toolkit: the button handlers, the file
// chooser's effects around the chooser itself, and ending the dialog while a run is active.
// A toolkit's dialog derives from this, supplies the controls (the CLoaderUi operations) and
// the hooks below, and routes its buttons here. The run itself is a CDownloadRun.
//
// Threads: every member is for the UI thread.

#include <optional>
#include <string>

#include "engine/loader_ui.h"
#include "run/download_run.h"
#include "ui/run_indicator.h"

class CLoaderDlgCore : public CLoaderUi {
public:
    // Choose File: the chooser opens in the working directory; a pick moves the working
    // directory to the file's folder and puts the bare name into the field, Cancel empties it.
    // The first use also fixes the bootloader image's second place.
    void OnChooseFile();
    // PROGRAM: starts a run unless one is active.
    void OnProgram();
    // CANCEL: requests the stop of an active run and empties the status list, in any state.
    void OnCancelButton();
    // Exit: true when the dialog is to end (nothing is active); false while a run is busy.
    bool OnExit();
    // Every way of ending the dialog asks this first: stops an active run (with the wait cursor
    // while the worker finishes) and closes the port and both files. False while an earlier
    // request to end is still waiting for the worker: the dialog must not end then.
    bool PrepareToEnd();
    // For a toolkit dialog's destructor, while its controls still exist: the worker must never
    // reach a dialog that has gone, so a run this dialog owns is ended first.
    void ReleaseRun();

protected:
    // Shows the file chooser, starting in strDir; the chosen file's full path, or nothing.
    virtual std::optional<std::string> ChooseFirmwareFile(const std::string& strDir) = 0;
    virtual void SetFirmwareFileText(const std::string& strText) = 0;
    // Serves whatever the worker has asked of the UI thread, waiting briefly for more. A toolkit
    // may do it through its own event loop, to keep the window painted meanwhile.
    virtual void ServeUiRequests();
    // Shows (true) or takes back (false) the wait cursor while the dialog waits for the worker.
    virtual void ShowWaitCursor(bool /*bShow*/) {}

    CDownloadRun m_run;
    // What the taskbar or launcher shows of the run: the toolkit feeds it the progress bar's
    // requests and its run boxes, and shows its views.
    CRunIndicator m_indicator;

private:
    void EndActiveRun();

    bool m_bEnding = false;
};
