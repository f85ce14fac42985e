#include "wine_fixture.h"

#include <fstream>
#include <iterator>
#include <random>

#include <windows.h>

#include "download.h"
#include "download_context.h"

std::string MakePattern(std::size_t nSize, unsigned nSeed)
{
    std::mt19937 rng(nSeed);
    std::string strData(nSize, '\0');
    for (auto& c : strData)
        c = static_cast<char>(rng() & 0xFF);
    return strData;
}

void WriteBinaryFile(const std::filesystem::path& path, const std::string& strData)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

std::string ReadBinaryFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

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
    m_dir = CSimRemote::FilesDir() / (std::string(pInfo->test_suite_name()) + "-" + pInfo->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_oldCwd = std::filesystem::current_path();
    g_pLoaderDlg = &m_ui;
}

void WinEngineTest::TearDown()
{
    m_ui.PumpUntil([] { return !IsDownloadBusy(); }, std::chrono::seconds(30));
    CloseDownload();
    g_nLoaderState.store(LOADER_IDLE);
    g_pLoaderDlg = nullptr;
    std::filesystem::current_path(m_oldCwd);
    m_sim.Stop();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string WinEngineTest::SimPath(const std::string& strName) const
{
    return m_dir.filename().string() + "/" + strName;
}
