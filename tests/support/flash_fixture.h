#pragma once
// tarnwick-flash as its users run it: the real program as a child process in a scratch folder,
// the simulated device on a pseudo-terminal, test images in work/ (kestrobin.sdb and fw.spb).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/device_waits.h"
#include "tests/support/status_lines.h"
#include "tests/support/test_files.h"
#include "tools/sim_process.h"

class FlashTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir / "images");
        WriteTestImages(m_dir / "work", 21, m_strBoot, m_strFirmware);
    }

    void TearDown() override
    {
        m_sim.reset();
    }

    // A fresh device expecting m_strBoot, with short waits unless vecArgs names them; its port is
    // Port().
    void StartDevice(std::vector<std::string> vecArgs)
    {
        WriteBinaryFile(m_dir / "expected-boot.sdb", m_strBoot);
        std::filesystem::remove(m_dir / "received.bin");
        vecArgs.insert(vecArgs.end(), {"--bootloader", (m_dir / "expected-boot.sdb").string(), "--out",
                                       (m_dir / "received.bin").string(), "--idle-timeout", "120"});
        m_sim.reset();
        m_sim = std::make_unique<CSimProcess>(SIMDEV_PATH, WithShortWaits(std::move(vecArgs)));
        ASSERT_FALSE(m_sim->SlavePath().empty());
    }
    const std::string& Port() const { return m_sim->SlavePath(); }

    // tarnwick-flash with these arguments, in work/.
    std::unique_ptr<CChildProcess> Flash(const std::vector<std::string>& vecArgs, const std::string& strName = "flash",
                                         const std::map<std::string, std::string>& mapEnv = {}, bool bStdinPipe = false)
    {
        return std::make_unique<CChildProcess>(FLASH_PATH, vecArgs, m_dir / "work", m_dir, strName, mapEnv, bStdinPipe);
    }

    // Another device expecting m_strBoot, for tests of several boards or slots, with short waits
    // as StartDevice; vecArgs may give it a --link.
    std::unique_ptr<CSimProcess> StartExtraDevice(std::vector<std::string> vecArgs)
    {
        WriteBinaryFile(m_dir / "expected-boot.sdb", m_strBoot);
        vecArgs.insert(vecArgs.end(), {"--bootloader", (m_dir / "expected-boot.sdb").string(), "--idle-timeout", "120"});
        return std::make_unique<CSimProcess>(SIMDEV_PATH, WithShortWaits(std::move(vecArgs)));
    }

    std::string Describe(const CChildProcess& flash) const
    {
        std::string strText = "stdout:\n" + flash.Stdout() + "stderr:\n" + flash.Stderr() + "device:";
        if (m_sim) {
            for (const auto& strLine : m_sim->Lines())
                strText += "\n  " + strLine;
        }
        return strText;
    }

    // The device got the bootloader it expects and the firmware byte for byte.
    // nBootloaders: how many times the device has been sent the bootloader so far.
    void ExpectFirmwareArrived(int nBootloaders = 1)
    {
        ASSERT_TRUE(m_sim->WaitForLine("simdev: run complete", std::chrono::seconds(30)));
        EXPECT_EQ(m_sim->CountLines("simdev: bootloader matches"), nBootloaders) << "the right bootloader image";
        std::string strPadded = m_strFirmware;
        strPadded.resize((m_strFirmware.size() + 1023) / 1024 * 1024, '\x1A');
        EXPECT_TRUE(ReadBinaryFile(m_dir / "received.bin") == strPadded) << "firmware differs on the device";
    }

    // strErr: what standard error holds (no bar off a terminal; a COM name's note).
    void ExpectSuccessfulRun(const std::vector<std::string>& vecArgs, const std::map<std::string, std::string>& mapEnv = {},
                             int nBootloaders = 1, const std::string& strErr = "")
    {
        auto flash = Flash(vecArgs, "flash", mapEnv);
        ASSERT_EQ(flash->Wait(std::chrono::seconds(120)), 0) << Describe(*flash);
        EXPECT_EQ(SplitLines(flash->Stdout()), FlashSuccessOutput(3)) << Describe(*flash);
        EXPECT_EQ(flash->Stderr(), strErr) << Describe(*flash);
        ExpectFirmwareArrived(nBootloaders);
    }

    CScratchDir m_scratch {"tarnwick-flash-"};
    const std::filesystem::path& m_dir = m_scratch.Path();
    std::string m_strBoot;
    std::string m_strFirmware;
    std::unique_ptr<CSimProcess> m_sim;
};

// Runs a Python 3 script with arguments and returns its standard output's lines; a script that
// fails adds the line "<python failed>". Python's json and hashlib check the program's JSON and
// digests independently of the libraries the program uses.
std::vector<std::string> PythonLines(const std::string& strScript, const std::vector<std::string>& vecArgs);

// The time limit of a board in the station tests: a good board is done well within it even on a
// loaded machine, and one that never acknowledges a block meets it before its three attempts at
// the block have run out (7.5 s of reads for an ACK), so it fails as timed out.
inline const char* const kBoardTimeout = "6";

// How often strPart occurs in strText.
inline int CountOf(const std::string& strText, const std::string& strPart)
{
    int n = 0;
    for (std::size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1))
        ++n;
    return n;
}
