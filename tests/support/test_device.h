#pragma once
// The simulated device behind COM1, as the engine's tests meet it on each platform: on Linux a
// child process on a pseudo-terminal that COM1 names; on Windows the same Linux program behind
// Wine's COM1. The tests are written once against this and run on both; what the platforms do
// differently is said by the device's properties, not by copies of the tests.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_ui.h"
#include "tests/support/test_files.h"

class CTestDevice {
public:
    virtual ~CTestDevice() = default;

    // A fresh device (as after a power cycle) behind COM1 with these options, any earlier one
    // stopped; false when it did not come up.
    virtual bool Start(const std::vector<std::string>& vecArgs) = 0;
    virtual void Stop() = 0;

    // The device's report lines so far (its port's name left out).
    virtual std::vector<std::string> Lines() const = 0;
    int CountLines(const std::string& strPrefix) const;
    // Waits until a line starting with strPrefix has arrived nCount times.
    bool WaitForLine(const std::string& strPrefix, std::chrono::milliseconds timeout, int nCount = 1) const;

    // The folder the test and the device share, and one of its files as the device's options
    // name it.
    const std::filesystem::path& Dir() const { return m_dir; }
    virtual std::string DeviceFile(const std::string& strName) const = 0;

    // CPU time the whole test process has used, in seconds.
    virtual double ProcessCpuSeconds() const = 0;

    // A second opener of a port in use is refused (Wine does not enforce it).
    bool m_bExclusiveOpen = true;
    // Reads on a hung-up line wait without using the processor (Wine's own wait spins).
    bool m_bIdleOnDeadLine = true;
    // A read on a hung-up line fails at once; Wine's waits out its time-out instead, so there
    // only a write finds the line gone.
    bool m_bReadsFailOnDeadLine = true;
    // A port index that stands for no device at all, and the name its failure mentions.
    int m_nAbsentPort = 8;
    std::string m_strAbsentPortName;

protected:
    std::filesystem::path m_dir;
};

// The platform's device for the running test; the shared folder is made afresh for it and goes
// with the device.
std::unique_ptr<CTestDevice> MakeTestDevice();

// Tests of the engine's globals against the device: the fake dialog as g_pLoaderDlg, the shared
// folder, and a clean context afterwards, the working directory restored.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The device's report and the status list, for a run that went wrong.
    std::string Describe() const;

    std::unique_ptr<CTestDevice> m_dev;
    std::filesystem::path m_dir;
    std::filesystem::path m_oldCwd;
    CFakeUi m_ui;
};
