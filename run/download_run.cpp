#include "run/download_run.h"

#include <cstring>

#include "engine/download.h"
#include "engine/download_context.h"
#include "engine/loader_ui.h"
#include "run/host_path.h"

CDownloadRun::~CDownloadRun()
{
    // A front end normally ends its run itself (End), serving the worker through its own event
    // loop; a run left busy is ended here all the same, so the worker never outlives us.
    if (m_threadWorker.joinable())
        End([this] { m_pUi->ServeNextRequest(CLoaderUi::kServeSlice); });
}

bool CDownloadRun::Program(CLoaderUi& ui)
{
    if (IsBusy())
        return false;
    Finish();
    m_pUi = &ui;
    ui.StatusReset();
    ui.StatusAdd("Initializing...");
    if (StartDownload(&ui, m_threadWorker) != 0) {
        // The failure's box has been shown and dismissed.
        ui.StatusClear();
        m_facts = g_RunFacts;
        return false;
    }
    // Runs before the worker's first request is served: "Polling..." comes after this line.
    ui.StatusAdvance();
    ui.StatusAdd("Initializing...OK");
    return true;
}

void CDownloadRun::Cancel()
{
    CancelDownload();
}

bool CDownloadRun::IsBusy()
{
    return IsDownloadBusy() != 0;
}

void CDownloadRun::End(const std::function<void()>& fnServe)
{
    if (m_threadWorker.joinable()) {
        CancelDownload();
        // The worker may be waiting for the UI thread right now (a status line, a box): keep
        // serving it, or it could never see the request.
        while (IsBusy())
            fnServe();
        Finish();
        if (g_pLoaderDlg == m_pUi)
            g_pLoaderDlg = nullptr;  // nothing may reach a front end that is going away
    }
    // Whatever the start left open, or a run of another front end's: closed only once idle.
    if (!IsBusy())
        CloseDownload();
}

const CRunFacts& CDownloadRun::Finish()
{
    if (m_threadWorker.joinable()) {
        m_threadWorker.join();
        m_facts = g_RunFacts;
    }
    return m_facts;
}

RunOutcome CDownloadRun::Decided()
{
    return g_RunFacts.eOutcome;
}

bool ComposeBootloaderPath(char (&szPath)[1024], const std::string& strDir)
{
    const std::string strPath = JoinPath(strDir, "kestrobin.sdb");
    if (strPath.size() >= sizeof szPath) {
        szPath[0] = '\0';
        return false;
    }
    std::memcpy(szPath, strPath.c_str(), strPath.size() + 1);
    return true;
}

void FixBootloaderFolder(const std::string& strDir)
{
    if (g_bBootloaderPathSet)
        return;
    g_bBootloaderPathSet = 1;
    if (strDir.empty())
        g_szBootloaderPath[0] = '\0';
    else
        ComposeBootloaderPath(g_szBootloaderPath, strDir);
}
