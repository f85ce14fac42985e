#include "ui/loader_dlg_core.h"

#include "run/host_path.h"

void CLoaderDlgCore::OnChooseFile()
{
    const std::optional<std::string> strCwd = GetWorkingDirectory();
    if (!strCwd)
        return;
    const std::string& strDir = *strCwd;

    // The folder the program works in when the chooser is first used is where the bootloader
    // image is sought when the firmware's folder has none; it is fixed once per process.
    FixBootloaderFolder(strDir);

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
    // PROGRAM does nothing while a run is busy, and must not take that run's progress away.
    if (!CDownloadRun::IsBusy())
        m_indicator.RunStarting();
    m_run.Program(*this);
}

void CLoaderDlgCore::OnCancelButton()
{
    CDownloadRun::Cancel();
    m_indicator.RunStopped();
    StatusReset();
}

bool CLoaderDlgCore::OnExit()
{
    if (CDownloadRun::IsBusy())
        return false;
    EndActiveRun();
    return true;
}

void CLoaderDlgCore::ServeUiRequests()
{
    ServeNextRequest(kServeSlice);
}

void CLoaderDlgCore::EndActiveRun()
{
    m_run.End([this] { ServeUiRequests(); });
}

bool CLoaderDlgCore::PrepareToEnd()
{
    if (m_bEnding)
        return false;  // the first request to end is still waiting for the worker
    m_bEnding = true;
    const bool bBusy = CDownloadRun::IsBusy();
    if (bBusy)
        ShowWaitCursor(true);
    EndActiveRun();
    m_indicator.RunStopped();
    if (bBusy)
        ShowWaitCursor(false);
    m_bEnding = false;
    return true;
}

void CLoaderDlgCore::ReleaseRun()
{
    EndActiveRun();
}
