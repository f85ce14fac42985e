#include "ui/loader_dlg_core.h"

#include <cstring>

#include "engine/download.h"
#include "engine/download_context.h"
#include "ui/host_path.h"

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

void CLoaderDlgCore::OnChooseFile()
{
    const std::optional<std::string> strCwd = GetWorkingDirectory();
    if (!strCwd)
        return;
    const std::string& strDir = *strCwd;

    // The folder the program works in when the chooser is first used is where the bootloader
    // image is sought when the firmware's folder has none; it is fixed once per process.
    if (!g_bBootloaderPathSet) {
        g_bBootloaderPathSet = 1;
        ComposeBootloaderPath(g_szBootloaderPath, strDir);
    }

    const std::optional<std::string> strChosen = ChooseFirmwareFile(strDir);
    if (!strChosen) {
        SetFirmwareFileText({});
        return;
    }
    // The run opens the bare name and "kestrobin.sdb" relative to the working directory, so
    // it follows the chosen file. Should the move fail, the full path still names the file.
    const std::size_t nName = FileNameOffset(*strChosen);
    const bool bMoved = nName > 0 && SetWorkingDirectory(strChosen->substr(0, nName));
    SetFirmwareFileText(bMoved ? strChosen->substr(nName) : *strChosen);
}

void CLoaderDlgCore::OnProgram()
{
    if (IsDownloadBusy())
        return;
    StatusReset();
    StatusAdd("Initializing...");
    if (StartDownload(this) != 0) {
        // The failure's box has been shown and dismissed.
        ListResetContent();
        return;
    }
    // Runs before the worker's first request is served: "Polling..." comes after this line.
    StatusAdvance();
    StatusAdd("Initializing...OK");
}

void CLoaderDlgCore::OnCancelButton()
{
    CancelDownload();
    StatusReset();
}

bool CLoaderDlgCore::OnExit()
{
    if (IsDownloadBusy())
        return false;
    CloseDownload();
    return true;
}

void CLoaderDlgCore::ServeUiRequests()
{
    ServeNextRequest(kServeSlice);
}

void CLoaderDlgCore::EndActiveRun()
{
    CancelDownload();
    // The worker may be waiting for the UI thread right now (a status line, a box): keep
    // serving it, or it could never see the request.
    while (IsDownloadBusy())
        ServeUiRequests();
    CloseDownload();
}

void CLoaderDlgCore::ReleaseRun()
{
    if (g_pLoaderDlg != this)
        return;
    EndActiveRun();
    g_pLoaderDlg = nullptr;
}
