/*
 * Each engine test gets a fresh temporary directory and the fixture's fake UI as the loader's
 * dialog; TearDown closes any download, resets the loader to idle and deletes the directory.
 */
#include "tests/engine_fixture.h"


#include <unistd.h>

#include "engine/download.h"
#include "engine/download_context.h"

void EngineTest::SetUp()
{
    const auto* pInfo = testing::UnitTest::GetInstance()->current_test_info();
    // Suite name, test name and process id keep concurrent test processes out of each other's
    // directories.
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
