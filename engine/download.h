#pragma once
// The download sequence: StartDownload (UI thread) opens the images and the port and starts
// DownloadThread, which talks the device through poll, bootloader, prompt, erase and XMODEM.

#include <initializer_list>

class CLoaderUi;

// 0 when the worker is running; 1 after a failure already shown to the user.
int StartDownload(CLoaderUi* pDlg);
void DownloadThread(void* pArg);
// 0 when pszExpect arrived at a window boundary; 1 when the run stopped being LOADER_RUNNING.
int WaitForString(const char* pszExpect, const char* pszResend);
// The same for several texts of one length: 0 when any of them arrived at a window boundary.
int WaitForAnyString(std::initializer_list<const char*> listExpect, const char* pszResend);
int CancelDownload();
int IsDownloadBusy();
void CloseDownload();

// Longest the line may keep talking while StartDownload drains it before the run goes on.
constexpr int DRAIN_LIMIT_MS = 3000;
