#pragma once
// Process-wide state of a download run, shared by the UI thread and the run's worker.

#include <atomic>
#include <cstdio>
#include <string>

#include "engine/loader_ui.h"
#include "engine/run_facts.h"
#include "engine/serial_port.h"

enum { LOADER_IDLE = 0, LOADER_RUNNING = 1, LOADER_CANCEL = 2 };

extern std::atomic<int> g_nLoaderState;  // the only datum both threads write
extern CLoaderUi* g_pLoaderDlg;
extern CSerialPort g_SerialPort;
extern FILE* g_fpBootloader;
extern FILE* g_fpFirmware;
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
