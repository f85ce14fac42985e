/*
 * SetUp gives each test a fresh folder under the device's files folder and installs the fake
 * dialog; TearDown lets the download finish, resets the engine's globals, restores the working
 * folder, stops the device and removes the folder.
 */
#include "wine_fixture.h"


#include <windows.h>

#include "download.h"
#include "download_context.h"

bool RunningUnderWine()
{
    const HMODULE hNtdll = GetModuleHandleA("ntdll.dll");
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

void WinEngineTest::SetUp()
{
    ASSERT_FALSE(CSimRemote::ControlDir().empty())
        << "run through tests/win32/wine_run.sh --sim, which provides the simulated device";
    const auto* pInfo = testing::UnitTest::GetInstance()->current_test_info();
    // For example "WinEngineTest-Writes"; removed first so files left by an earlier run cannot
    // leak in.
    m_dir = CSimRemote::FilesDir() / (std::string(pInfo->test_suite_name()) + "-" + pInfo->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_oldCwd = std::filesystem::current_path();
    g_pLoaderDlg = &m_ui;
}

void WinEngineTest::TearDown()
{
    // Pumps events for up to 30 seconds so a running download can end before its context is
    // closed.
    m_ui.PumpUntil([] { return !IsDownloadBusy(); }, std::chrono::seconds(30));
    CloseDownload();
    g_nLoaderState.store(LOADER_IDLE);
    g_pLoaderDlg = nullptr;
    std::filesystem::current_path(m_oldCwd);
    m_sim.Stop();
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(m_dir, ec);
}

std::string WinEngineTest::SimPath(const std::string& strName) const
{
    return m_dir.filename().string() + "/" + strName;
}
