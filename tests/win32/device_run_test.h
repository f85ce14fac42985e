#pragma once
// A test that runs one of the programs under Wine against the simulated device behind COM1: the
// images in <device files>/<name>/work, where the program starts, and the bootloader the device
// compares its upload with beside them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/win32/sim_remote.h"
#include "tests/support/test_files.h"

class DeviceRunTest : public testing::Test {
protected:
    // nSeed tells this test's images from another's. The firmware is three blocks, the last short.
    void PrepareFiles(const std::string& strName, unsigned nSeed)
    {
        ASSERT_FALSE(CSimRemote::ControlDir().empty()) << "run through tests/win32/wine_run.sh --sim";
        m_dir = CSimRemote::FilesDir() / strName;
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "work");
        WriteTestImages(m_dir / "work", nSeed, m_strBoot, m_strFirmware);
        WriteBinaryFile(m_dir / "expected-boot.sdb", m_strBoot);
    }

    void TearDown() override { m_sim.Stop(); }

    std::filesystem::path m_dir;
    std::string m_strBoot;
    std::string m_strFirmware;
    CSimRemote m_sim;
};
