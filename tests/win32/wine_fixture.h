#pragma once
// Common ground for the Windows engine tests: the fake dialog as g_pLoaderDlg, a scratch folder
// inside the simulated device's working folder (so both sides see the same files), the device
// itself behind COM1, and a clean context afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_ui.h"
#include "sim_remote.h"
#include "test_files.h"

// Wine, not Windows: some behaviour of the port differs (see the tests that ask).
bool RunningUnderWine();

class WinEngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The scratch folder's name as the device sees it (relative to its working folder).
    std::string SimPath(const std::string& strName) const;

    std::filesystem::path m_dir;
    std::filesystem::path m_oldCwd;
    CSimRemote m_sim;
    CFakeUi m_ui;
};
