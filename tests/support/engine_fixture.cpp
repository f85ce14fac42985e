/*
 * Hooks the fake dialog into the engine for each test and resets the engine's globals afterwards.
 */
#include "tests/support/engine_fixture.h"

#include "engine/download.h"
#include "engine/download_context.h"

void EngineTest::SetUp()
{
    g_pLoaderDlg = &m_ui;
}

void EngineTest::TearDown()
{
    CloseDownload();
    g_nLoaderState.store(LOADER_IDLE);
    g_pLoaderDlg = nullptr;
}
