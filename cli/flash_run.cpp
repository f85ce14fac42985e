#include "cli/flash_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "cli/flash_platform.h"
#include "engine/xmodem.h"
#include "station/events/event_objects.h"

namespace fs = std::filesystem;

namespace {

// How long the main loop waits for a request of the worker before it looks for a stop signal.
constexpr std::chrono::milliseconds kServeSlice {20};

}  // namespace

CFlashRun::CFlashRun(const CFlashOptions& options, std::string strImage, CStationEvents& events)
    : m_options(options), m_strImage(std::move(strImage)), m_events(events)
{
}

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
    CBoardProgress progress;
    progress.nBlocks = ImageBlocks();
    progress.nBlock = std::min(nPos, progress.nBlocks);
    progress.llTotal = m_llImageSize;
    progress.llDone = std::min(static_cast<long long>(nPos - 1) * XMODEM_BLOCK_SIZE, m_llImageSize);
    progress.dSeconds = std::chrono::duration<double>(tNow - *m_tFirstBlock).count();
    m_events.OnEvent(ProgressEvent(progress));
}

void CFlashRun::MessageBoxModal(const std::string& strText, const std::string& /*strCaption*/, unsigned /*nType*/,
                                const std::string& /*strDetail*/)
{
    m_strBoxText = strText;
}

void CFlashRun::PrintLines(std::size_t nEnd)
{
    for (nEnd = std::min(nEnd, m_vecLines.size()); m_nPrinted < nEnd; ++m_nPrinted)
        m_events.OnEvent(StatusEvent(m_vecLines[m_nPrinted]));
}

void CFlashRun::Run(CBoardResult& result)
{
    // The second place for the bootloader image is the firmware image's folder.
    FixBootloaderFolder(fs::path(m_options.strFirmware).parent_path().string());
    std::error_code ec;
    const auto llSize = fs::file_size(m_strImage, ec);
    m_llImageSize = ec ? 0 : static_cast<long long>(llSize);

    result.tStart = std::chrono::steady_clock::now();
    bool bStarted = false;
    {
        CStopSignalsHeld held;
        bStarted = m_run.Program(*this);
    }
    if (!bStarted) {
        result.facts = m_run.Finish();
        result.tEnd = std::chrono::steady_clock::now();
        result.nExit = kExitNotStarted;
        result.strText = m_strBoxText;
        result.strDetail = result.facts.strStartDetail;
        // The port prints its own reason on standard error; text mode does not repeat it.
        result.bDetailShown = result.facts.eStartFailure == StartFailure::Port;
        return;
    }

    const auto tDeadline = m_options.dTimeoutSeconds > 0
                               ? std::optional(result.tStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                   std::chrono::duration<double>(m_options.dTimeoutSeconds)))
                               : std::nullopt;
    int nStopExit = 0;
    bool bCancelled = false;
    while (CDownloadRun::IsBusy()) {
        if (!bCancelled && (nStopExit = PendingStopExit()) != 0) {
            CDownloadRun::Cancel();  // what CANCEL asks of the engine
            bCancelled = true;
        }
        if (!bCancelled && tDeadline && std::chrono::steady_clock::now() >= *tDeadline) {
            // A dead board, or one that never gives the answer awaited, would hold the slot for ever.
            CDownloadRun::Cancel();
            bCancelled = true;
            result.bTimedOut = true;
        }
        ServeNextRequest(kServeSlice);
        // Lines before the in-progress one are settled.
        if (nStopExit == 0)
            PrintLines(static_cast<std::size_t>(std::max(m_nStatusLine, 0)));
    }
    result.facts = m_run.Finish();
    m_run.End({});  // closes the port and both files
    result.tEnd = std::chrono::steady_clock::now();

    // A run decided before the stop took effect reports that outcome: a programmed device must
    // not be reported as cancelled.
    switch (result.facts.eOutcome) {
    case RunOutcome::Programmed:
        result.bTimedOut = false;
        PrintLines(m_vecLines.size());
        if (m_nLastPos > 0) {
            // The last block was acknowledged, and the end of the image too.
            ProgressSetPos(ImageBlocks() + 1);
        }
        result.nExit = kExitProgrammed;
        result.strText = m_strBoxText;
        return;
    case RunOutcome::Cancelled:
        if (nStopExit != 0) {
            result.bTimedOut = false;
            result.nExit = nStopExit;
            result.strText = "Cancelled";
            return;
        }
        if (result.bTimedOut) {
            PrintLines(m_vecLines.size());
            result.nExit = kExitTimedOut;
            char szText[64];
            std::snprintf(szText, sizeof szText, "Timed out after %g s", m_options.dTimeoutSeconds);
            result.strText = szText;
            return;
        }
        break;
    default:
        break;
    }
    result.bTimedOut = false;
    PrintLines(m_vecLines.size());
    result.nExit = kExitFailed;
    result.strText = m_strBoxText.empty() ? "XMODEM Download Failure" : m_strBoxText;
    result.strDetail = result.facts.strPortLost;
}
