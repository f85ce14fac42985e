#include "cli/flash_run.h"

#include <algorithm>
#include <filesystem>

#include "cli/flash_platform.h"
#include "engine/xmodem.h"

namespace fs = std::filesystem;

namespace {

// How long the main loop waits for a request of the worker before it looks for a stop signal.
constexpr std::chrono::milliseconds kServeSlice {20};

}  // namespace

CFlashRun::CFlashRun(const CFlashOptions& options, CFlashOutput& output) : m_options(options), m_output(output) {}

int CFlashRun::ImageBlocks() const
{
    return static_cast<int>((m_llImageSize + XMODEM_BLOCK_SIZE - 1) / XMODEM_BLOCK_SIZE);
}

void CFlashRun::ListDeleteString(int nIndex)
{
    if (nIndex >= 0 && static_cast<std::size_t>(nIndex) < m_vecLines.size())
        m_vecLines.erase(m_vecLines.begin() + nIndex);
}

void CFlashRun::ListResetContent()
{
    m_vecLines.clear();
    m_nPrinted = 0;
}

void CFlashRun::ProgressSetRange(int nMin, int nMax)
{
    m_nRangeMin = nMin;
    m_nRangeMax = nMax;
}

void CFlashRun::ProgressSetPos(int nPos)
{
    // The position is the block going out now; those before it have been acknowledged.
    if (nPos < m_nRangeMin || nPos == m_nLastPos || m_nRangeMax <= 0)
        return;
    m_nLastPos = nPos;
    const auto tNow = std::chrono::steady_clock::now();
    if (!m_tFirstBlock)
        m_tFirstBlock = tNow;
    CFlashProgress progress;
    progress.nBlocks = ImageBlocks();
    progress.nBlock = std::min(nPos, progress.nBlocks);
    progress.llTotal = m_llImageSize;
    progress.llDone = std::min(static_cast<long long>(nPos - 1) * XMODEM_BLOCK_SIZE, m_llImageSize);
    progress.dSeconds = std::chrono::duration<double>(tNow - *m_tFirstBlock).count();
    m_output.Progress(progress);
}

void CFlashRun::MessageBoxModal(const std::string& strText, const std::string& /*strCaption*/, unsigned /*nType*/,
                                const std::string& /*strDetail*/)
{
    m_strBoxText = strText;
}

void CFlashRun::PrintLines(std::size_t nEnd)
{
    for (nEnd = std::min(nEnd, m_vecLines.size()); m_nPrinted < nEnd; ++m_nPrinted)
        m_output.Status(m_vecLines[m_nPrinted]);
}

int CFlashRun::Run()
{
    // The second place for the bootloader image is the firmware image's folder.
    FixBootloaderFolder(fs::path(m_options.strFirmware).parent_path().string());
    std::error_code ec;
    const auto llSize = fs::file_size(m_options.strFirmware, ec);
    m_llImageSize = ec ? 0 : static_cast<long long>(llSize);

    bool bStarted = false;
    {
        CStopSignalsHeld held;
        bStarted = m_run.Program(*this);
    }
    if (!bStarted) {
        const CRunFacts& facts = m_run.Finish();
        // The port prints its own reason on standard error; text mode does not repeat it.
        m_output.Result(m_strBoxText, facts.strStartDetail, 2, facts.eStartFailure == StartFailure::Port);
        return 2;
    }

    int nStopExit = 0;
    while (CDownloadRun::IsBusy()) {
        if (nStopExit == 0 && (nStopExit = PendingStopExit()) != 0)
            CDownloadRun::Cancel();  // what CANCEL asks of the engine
        ServeNextRequest(kServeSlice);
        // Lines before the in-progress one are settled.
        if (nStopExit == 0)
            PrintLines(static_cast<std::size_t>(std::max(m_nStatusLine, 0)));
    }
    const CRunFacts& facts = m_run.Finish();
    m_run.End({});  // closes the port and both files

    // A run decided before the stop took effect reports that outcome: a programmed device must
    // not be reported as cancelled.
    switch (facts.eOutcome) {
    case RunOutcome::Programmed:
        PrintLines(m_vecLines.size());
        if (m_nLastPos > 0) {
            // The last block was acknowledged, and the end of the image too.
            ProgressSetPos(ImageBlocks() + 1);
        }
        m_output.Result(m_strBoxText, {}, 0);
        return 0;
    case RunOutcome::Cancelled:
        if (nStopExit != 0) {
            m_output.Result("Cancelled", {}, nStopExit);
            return nStopExit;
        }
        break;
    default:
        break;
    }
    PrintLines(m_vecLines.size());
    m_output.Result(m_strBoxText.empty() ? "XMODEM Download Failure" : m_strBoxText, facts.strPortLost, 1);
    return 1;
}
