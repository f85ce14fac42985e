#pragma once
// What the main dialog does, free of any window toolkit: the button handlers, the file
// chooser's effects around the chooser itself, and ending the dialog while a run is active.
// A toolkit's dialog derives from this, supplies the controls (the CLoaderUi operations) and
// the hooks below, and routes its buttons here.

#include <chrono>
#include <optional>
#include <string>

#include "engine/loader_ui.h"

class CLoaderDlgCore : public CLoaderUi {
public:
    // Choose File: the chooser opens in the working directory; a pick moves the working
    // directory to the file's folder and puts the bare name into the field, Cancel empties it.
    // The first use also fixes g_szBootloaderPath.
    void OnChooseFile();
    // PROGRAM: starts a run unless one is active.
    void OnProgram();
    // CANCEL: requests the stop of an active run and empties the status list, in any state.
    void OnCancelButton();
    // Exit: true when the dialog is to end (nothing is active); false while a run is busy.
    bool OnExit();
    // Called before the dialog ends in any way: stops an active run and serves the worker's
    // requests until it has finished, then makes sure the port and both files are closed.
    void EndActiveRun();
    // For a toolkit dialog's destructor, while its controls still exist: the worker must never
    // reach a dialog that has gone, so a run this dialog owns is ended first.
    void ReleaseRun();

protected:
    // How long one round of serving the worker waits for more, while the dialog ends.
    static constexpr std::chrono::milliseconds kServeSlice {20};

    // Shows the file chooser, starting in strDir; the chosen file's full path, or nothing.
    virtual std::optional<std::string> ChooseFirmwareFile(const std::string& strDir) = 0;
    virtual void SetFirmwareFileText(const std::string& strText) = 0;
    // Serves whatever the worker has asked of the UI thread, waiting briefly for more. A toolkit
    // may do it through its own event loop, to keep the window painted meanwhile.
    virtual void ServeUiRequests();
};

// Fills szPath with strDir, the host's separator and "kestrobin.sdb". When that does not fit,
// szPath is left empty (a missing second place, rather than a truncated path that names some
// other file) and the result is false.
bool ComposeBootloaderPath(char (&szPath)[1024], const std::string& strDir);
