/*
 * Gives the simulated device its line-counting and waiting helpers, and runs the setup and
 * teardown that every device test shares. SetUp makes the device, takes its folder, remembers the
 * working directory and installs the fake dialog as g_pLoaderDlg. TearDown undoes these in reverse
 * order, after pumping the dialog until no download is busy.
 */
#include "tests/support/test_device.h"

#include <algorithm>
#include <thread>

#include "engine/download.h"
#include "engine/download_context.h"

int CTestDevice::CountLines(const std::string& strPrefix) const
{
    const auto vecLines = Lines();
    // A line counts only when strPrefix matches at its very start, since rfind from position 0
    // looks nowhere else.
    return static_cast<int>(std::count_if(vecLines.begin(), vecLines.end(),
                                          [&](const std::string& s) { return s.rfind(strPrefix, 0) == 0; }));
}

bool CTestDevice::WaitForLine(const std::string& strPrefix, std::chrono::milliseconds timeout, int nCount) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 20 ms, so a line is noticed up to 20 ms late; with a zero timeout the count is
    // still checked once.
    while (CountLines(strPrefix) < nCount) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void DeviceTest::SetUp()
{
    m_dev = MakeTestDevice();
    ASSERT_TRUE(m_dev);
    m_dir = m_dev->Dir();
    m_oldCwd = std::filesystem::current_path();
    g_pLoaderDlg = &m_ui;
}

void DeviceTest::TearDown()
{
    // Lets a running download end before its context is closed and the globals are reset; the wait
    // gives up after 30 seconds.
    m_ui.PumpUntil([] { return !IsDownloadBusy(); }, std::chrono::seconds(30));
    CloseDownload();
    g_nLoaderState.store(LOADER_IDLE);
    g_pLoaderDlg = nullptr;
    if (!m_oldCwd.empty())
        std::filesystem::current_path(m_oldCwd);
    m_dev.reset();  // and its folder
}

std::string DeviceTest::Describe() const
{
    std::string strText = "status list:";
    for (const auto& strLine : m_ui.m_vecLines)
        strText += "\n  " + strLine;
    strText += "\ndevice:";
    if (m_dev) {
        for (const auto& strLine : m_dev->Lines())
            strText += "\n  " + strLine;
    }
    return strText;
}
