#pragma once
// What the download engine needs of the main dialog: the run's two inputs, the status list
// with its in-progress line, the progress bar and message boxes. The dialog implements the
// protected toolkit operations; the status rules themselves live here, once.

#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
enum : unsigned { MB_OK = 0x00, MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40 };
#endif

class CLoaderUi {
public:
    virtual ~CLoaderUi() = default;

    // The run's inputs, read once by StartDownload on the UI thread.
    virtual std::string GetFirmwareFileText() = 0;
    virtual int GetPortSelection() = 0;  // -1 when nothing is selected

    // Status output, callable from either thread. From the worker each call is carried out on
    // the UI thread, and returns once it is done there.
    void StatusAdd(const std::string& strText);
    void StatusAdvance();
    void StatusRewrite(const std::string& strText);
    void StatusReset();
    // Moves the in-progress index past the last line without removing anything.
    void StatusNextLine();
    void SetProgressRange(int nMin, int nMax);
    void SetProgressPos(int nPos);
    // A modal box owned by the dialog; returns when the user has pressed OK. strDetail, when
    // given, is offered as the box's details (the operating system's reason for a failure).
    void ShowBox(const char* pszText, const char* pszCaption, unsigned nType, const std::string& strDetail = {});

    // Index of the in-progress status line; touched on the UI thread only.
    int m_nStatusLine = 0;

protected:
    // Runs fn on the UI thread and waits for it; runs it at once when called there.
    virtual void RunOnUiThread(const std::function<void()>& fn) = 0;
    virtual void ListAddString(const std::string& strText) = 0;
    virtual void ListDeleteString(int nIndex) = 0;  // an index with no line is ignored
    virtual void ListResetContent() = 0;
    virtual void ProgressSetRange(int nMin, int nMax) = 0;
    virtual void ProgressSetPos(int nPos) = 0;
    virtual void MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                                 const std::string& strDetail) = 0;
};
