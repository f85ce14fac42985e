#pragma once
// Process-wide state of a download run, shared by the UI thread and the run's worker.

#include <atomic>
#include <cstdio>
#include <string>

#include "engine/loader_ui.h"
#include "engine/run_facts.h"
#include "engine/serial_port.h"

enum { LOADER_IDLE = 0, LOADER_RUNNING = 1, LOADER_CANCEL = 2 };

// Who writes each, and when. "Before the worker starts" and "once the run is idle" are ordered
// with the worker by g_nLoaderState (the worker's first store and its last), so none of the
// others needs a lock of its own.
// The run's state: StartDownload sets LOADER_IDLE before it starts the worker; the worker then
// stores LOADER_RUNNING first and LOADER_IDLE last; CancelDownload turns RUNNING into CANCEL from
// any thread. The only datum both threads write.
extern std::atomic<int> g_nLoaderState;
// The front end the worker reports to: set by StartDownload on the UI thread before the worker
// starts; cleared by the front end's CDownloadRun::End once the worker is joined (run/).
extern CLoaderUi* g_pLoaderDlg;
// The line: opened by StartDownload on the UI thread before the worker starts, read and written
// by the worker only while the run is busy, closed by CloseDownload (engine/download.h says who).
extern CSerialPort g_SerialPort;
// The images, the same way: opened by StartDownload before the worker starts, read by the worker,
// closed by CloseDownload.
extern FILE* g_fpBootloader;
extern FILE* g_fpFirmware;
// The bootloader image's second place: written once per process, on the UI thread, by the first
// FixBootloaderFolder (run/download_run.h; g_bBootloaderPathSet says it was), read by
// StartDownload. The worker never touches them.
extern char g_szBootloaderPath[1024];
extern unsigned char g_bBootloaderPathSet;
// What the current (or last) run did; see engine/run_facts.h for who writes it when.
extern CRunFacts g_RunFacts;

// The worker's test before each read and after each wait: the run goes on while nobody has
// cancelled it and the port has not gone away (a lost port never comes back on its handle).
bool IsRunning();

// Opens an image for reading ("rb"); a directory is refused like a missing file, since
// fopen() accepts one here and the reads would then fail half-way. On failure, strReason (when
// given) says why: "path: reason".
FILE* OpenImageFile(const char* pszPath, std::string* pstrReason = nullptr);
// Closes the stream if open and resets the global to null.
void CloseImageFile(FILE*& fp);
