#pragma once
// What the download engine needs of the main dialog: the run's two inputs, the status list
// with its in-progress line, the progress bar and message boxes. The dialog implements the
// protected toolkit operations; the status rules themselves live here, once.

#include <chrono>
#include <functional>
#include <string>

#include "engine/run_facts.h"
#include "engine/ui_request_queue.h"

// The kinds of box a run shows, with the values Win32's MessageBox takes for them
// (MB_OK | MB_ICONEXCLAMATION, MB_OK | MB_ICONINFORMATION). Own names, so that this header needs
// no <windows.h>.
enum : unsigned { BOX_ICONEXCLAMATION = 0x30, BOX_ICONINFORMATION = 0x40 };

// Construct it on the UI thread: that thread carries out every status operation. A front end
// derives from it and supplies the toolkit operations; the engine reaches it through
// g_pLoaderDlg while a run is busy.
class CLoaderUi {
public:
    virtual ~CLoaderUi() = default;

    // The run's inputs, read once by StartDownload on the UI thread.
    virtual std::string GetFirmwareFileText() = 0;
    virtual int GetPortSelection() = 0;  // -1 when nothing is selected
    // The one bootloader image to use, for a front end that names it; empty (the dialog) means
    // "kestrobin.sdb" in the working directory, then g_szBootloaderPath.
    virtual std::string GetBootloaderFileText() { return {}; }
    // The device to open, for a front end that names one; empty (the dialog) means the port
    // GetPortSelection() picks.
    virtual std::string GetPortDeviceText() { return {}; }

    // Status output, callable from either thread. From the worker each call is carried out on
    // the UI thread, and returns once it is done there.
    void StatusAdd(const std::string& strText);
    // A step's line, as it starts or once settled ("...OK"), and the phase it is about. The phase
    // goes in the same request as its line, so a front end meets the two together, in line order.
    void StatusAddStep(const std::string& strText, RunPhase ePhase);
    void StatusAdvance();
    void StatusRewrite(const std::string& strText);
    void StatusReset();
    // Empties the list and leaves the in-progress index as it is (PROGRAM after a failed start).
    void StatusClear();
    // Moves the in-progress index past the last line without removing anything.
    void StatusNextLine();
    void SetProgressRange(int nMin, int nMax);
    void SetProgressPos(int nPos);
    // A modal box owned by the dialog; returns when the user has pressed OK. strDetail, when
    // given, is offered as the box's details (the operating system's reason for a failure).
    void ShowBox(const char* pszText, const char* pszCaption, unsigned nType, const std::string& strDetail = {});

    // UI thread: carries out the worker's waiting requests. A toolkit calls it when woken.
    void ServePendingRequests() { m_queueRequests.ServePending(); }
    // UI thread: waits up to `timeout` for a request of the worker and carries out the first one;
    // false when none came.
    bool ServeNextRequest(std::chrono::milliseconds timeout) { return m_queueRequests.ServeNext(timeout); }
    // The `timeout` every front end serves the worker with, in a loop that also looks for what
    // else it must do (a stop, a time-out, painting the window). A request is carried out as soon
    // as it comes, so the slice only bounds how late the rest is noticed: 20 ms is well under
    // what a user perceives as delay, yet keeps an idle wait to 50 wake-ups a second.
    static constexpr std::chrono::milliseconds kServeSlice {20};

    // Index of the in-progress status line; touched on the UI thread only.
    int m_nStatusLine = 0;

protected:
    // Any thread: asks the toolkit to call ServePendingRequests() on the UI thread soon, from
    // its event loop (nested loops included), never from within this call.
    virtual void WakeUiThread() = 0;
    virtual void ListAddString(const std::string& strText) = 0;
    // A step's line (StatusAddStep); a front end that tells the run's phase keeps ePhase with the
    // line. By default it is added as any other line.
    virtual void ListAddStepString(const std::string& strText, RunPhase /*ePhase*/) { ListAddString(strText); }
    virtual void ListDeleteString(int nIndex) = 0;  // an index with no line is ignored
    virtual void ListResetContent() = 0;
    virtual void ProgressSetRange(int nMin, int nMax) = 0;
    virtual void ProgressSetPos(int nPos) = 0;
    virtual void MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                                 const std::string& strDetail) = 0;

private:
    // Runs fn on the UI thread and waits for it; runs it at once when called there.
    void RunOnUiThread(const std::function<void()>& fn);

    CUiRequestQueue m_queueRequests;
};
