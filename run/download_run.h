#pragma once
// One download run as a thing of its own, free of any window toolkit: every front end (the Qt
// and Win32 dialogs, tarnwick-flash) starts, cancels and ends its runs here, and learns how a run
// ended from the result it returns, never from the texts or icons of the boxes the run shows.
//
// Threads: a CDownloadRun belongs to the UI thread, the thread that constructed the CLoaderUi it
// runs with; only Cancel() may be called from any thread. The worker's status, progress and box
// requests are carried out on the UI thread whenever the front end serves them
// (CLoaderUi::ServePendingRequests / ServeNextRequest), as a message loop does.
//
// Ownership: the run owns the worker thread. Program() starts it; it is joined once the run is
// no longer busy, by Finish() (which the next Program(), End() and the destructor call), so it
// never outlives this object: a run still busy at destruction is ended there, serving the
// worker's requests on the CLoaderUi it was started with (which must still exist). The engine's context is process-wide: one run at a time per
// process, so a front end keeps one CDownloadRun.

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "engine/run_facts.h"

class CLoaderUi;

class CDownloadRun {
public:
    CDownloadRun() = default;
    ~CDownloadRun();
    CDownloadRun(const CDownloadRun&) = delete;
    CDownloadRun& operator=(const CDownloadRun&) = delete;

    // PROGRAM on ui: unless a run is busy, empties the status list, shows "Initializing...",
    // opens the images and the port and starts the worker, then "Initializing...OK". True when the
    // worker is running. False when a run was busy (nothing happens) or the start failed: its box
    // has been shown and dismissed, the list emptied, and Finish() says why.
    bool Program(CLoaderUi& ui);
    // CANCEL: asks a running run to stop; it does at its next state test (within one read
    // time-out). Nothing happens when no run is busy. Any thread.
    static void Cancel();
    static bool IsBusy();
    // Stops this object's busy run and calls fnServe (which must serve the worker's requests,
    // waiting briefly for more) until the worker has finished; joins the worker; then, when no
    // run is busy, closes the port and both images.
    void End(const std::function<void()>& fnServe);
    // Once no run is busy: joins the worker and returns what the last run did and how it ended
    // (RunOutcome::Undecided before the first run).
    const CRunFacts& Finish();
    // What the current run has decided so far (set before its final box shows): readable while
    // the UI thread serves one of the worker's requests, and once the run is no longer busy.
    static RunOutcome Decided();

private:
    CLoaderUi* m_pUi = nullptr;  // of the last Program()
    std::thread m_threadWorker;
    CRunFacts m_facts;
};

// The second place the bootloader image is looked for, fixed once per process by the first call:
// strDir (the working directory at the dialog's first Choose File, or the firmware image's folder
// for tarnwick-flash) followed by the host's separator and "kestrobin.sdb". An empty strDir, or
// one too long for the path to fit, leaves the second place empty: missing, rather than a
// truncated path that names some other file.
void FixBootloaderFolder(const std::string& strDir);

// Fills szPath with strDir, the host's separator and "kestrobin.sdb". When that does not fit,
// szPath is left empty and the result is false.
bool ComposeBootloaderPath(char (&szPath)[1024], const std::string& strDir);
