#pragma once
// The download sequence: StartDownload (UI thread) opens the images and the port and starts
// DownloadThread, which talks the device through poll, bootloader, prompt, erase and XMODEM.
//
// Threads: StartDownload and IsDownloadBusy belong to the UI thread (the thread that constructed
// the CLoaderUi); CancelDownload is safe from any thread (one atomic exchange); DownloadThread,
// WaitForString and WaitForAnyString run on the worker. CloseDownload is called by whoever holds
// the images and the port at the time: the worker, as its last act before it makes the run idle
// (the run is still busy then); StartDownload, when no worker could be started; and the UI
// thread, only while no run is busy (to close what a failed start or an earlier run left).
// What a run did is in g_RunFacts (engine/run_facts.h).
//
// Time-outs: every wait reads the port with READ_TIMEOUT_MS (engine/serial_port.h), tests the
// state before each read, and so notices CANCEL within one read time-out. The waits for the
// device's answers have no limit of their own: they end by the answer or by CANCEL.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>

class CLoaderUi;

// 0 when the worker is running; 1 after a failure already shown to the user (g_RunFacts says
// which). The worker is started into threadWorker, which must not hold a thread; its owner joins
// it once IsDownloadBusy() is 0 again (the worker's last act is to make the run idle).
int StartDownload(CLoaderUi* pDlg, std::thread& threadWorker);
void DownloadThread(void* pArg);
// Opens the bootloader image where StartDownload looks for it: strGiven when not empty (a front
// end's own choice), else "kestrobin.sdb" in the working directory, then g_szBootloaderPath.
// Null when none opens, the reason in strReason; strPath: the file opened, or as the run names
// the one that failed. The caller closes the stream (CloseImageFile).
FILE* OpenBootloaderImage(const std::string& strGiven, std::string& strPath, std::string& strReason);
// 0 when pszExpect arrived at a window boundary; 1 when the run stopped being LOADER_RUNNING.
int WaitForString(const char* pszExpect, const char* pszResend);
// The same for several texts of one length: 0 when any of them arrived at a window boundary.
int WaitForAnyString(std::initializer_list<const char*> listExpect, const char* pszResend);
// Requests the stop of a running run; always 0.
int CancelDownload();
// 1 while a run is running or stopping, else 0.
int IsDownloadBusy();
// Closes whichever of the images and the port is open (see Threads above for who may call it).
void CloseDownload();

// Longest the line may keep talking while StartDownload drains it before the run goes on.
constexpr int DRAIN_LIMIT_MS = 3000;

// The box of a port that could not be opened; the port has then printed its reason on standard
// error itself (CSerialPort::Open).
constexpr const char* kPortNotReadyText = "Serial port was not properly intialized!";
