#include "engine_fixture.h"

#include <fstream>
#include <random>

#include <unistd.h>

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

void WriteFile(const std::filesystem::path& path, const std::string& strData)
{
    std::ofstream file(path, std::ios::binary);
    file.write(strData.data(), static_cast<std::streamsize>(strData.size()));
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void EngineTest::SetUp()
{
    const auto* pInfo = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            (std::string("tarnwick-") + pInfo->test_suite_name() + "-" + pInfo->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    g_pLoaderDlg = &m_ui;
}

void EngineTest::TearDown()
{
    CloseDownload();
    g_nLoaderState.store(LOADER_IDLE);
    g_pLoaderDlg = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}
