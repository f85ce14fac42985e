#pragma once
// Common ground for tests that drive the engine's globals: a pty standing in for COM1, the
// fake dialog as g_pLoaderDlg, a scratch folder, and a clean context afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_ui.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"


class EngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CScratchDir m_scratch {"tarnwick-"};
    const std::filesystem::path& m_dir = m_scratch.Path();
    CPtyPair m_pty;
    CScopedEnv m_env {"TARNWICK_COM1", m_pty.SlavePath()};
    CFakeUi m_ui;
};
