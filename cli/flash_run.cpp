#include "cli/flash_run.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "cli/flash_platform.h"
#include "engine/download.h"
#include "engine/download_context.h"
#include "engine/port_names.h"
#include "engine/xmodem.h"
#include "platform/stop_signals.h"
#include "station/events/event_objects.h"

namespace fs = std::filesystem;

namespace {

// How long a device may leave the polls unanswered before the run says what to check, on the
// station's clock. The run itself goes on polling until the device answers or the user stops it.
constexpr std::chrono::seconds kNoAnswerHint {5};

}  // namespace

std::string BootloaderFailureText(const CFlashOptions& options)
{
    return "Cannot open '" + (options.strBootloader.empty() ? std::string("kestrobin.sdb") : options.strBootloader) + "'";
}

void FixFlashBootloaderFolder(const CFlashOptions& options)
{
    // The second place for the bootloader image is the firmware image's folder.
    FixBootloaderFolder(fs::path(options.strFirmware).parent_path().string());
}

bool CheckBootloader(const CFlashOptions& options, CBoardResult& result)
{
    FixFlashBootloaderFolder(options);
    std::string strPath;
    std::string strReason;
    FILE* fp = OpenBootloaderImage(options.strBootloader, strPath, strReason);
    if (fp) {
        CloseImageFile(fp);
        return true;
    }
    result.tStart = result.tEnd = std::chrono::steady_clock::now();
    result.facts.eOutcome = RunOutcome::StartFailed;
    result.facts.eStartFailure = StartFailure::Bootloader;
    result.nExit = kExitNotStarted;
    result.strText = BootloaderFailureText(options);
    result.strDetail = strReason;
    return false;
}

CFlashRun::CFlashRun(const CFlashOptions& options, std::string strImage, CStationEvents& events, CStationClock& clock)
    : m_options(options), m_strImage(std::move(strImage)), m_events(events), m_clock(clock)
{
}

bool CFlashRun::IsBusy()
{
    return CDownloadRun::IsBusy();
}

void CFlashRun::Cancel()
{
    CDownloadRun::Cancel();  // what CANCEL asks of the engine
}

void CFlashRun::Serve(std::chrono::milliseconds slice, bool bCancelled)
{
    ServeNextRequest(slice);
    // Lines before the in-progress one are settled.
    PrintLines(static_cast<std::size_t>(std::max(m_nStatusLine, 0)));
    if (!bCancelled) {
        ShowLineInProgress();
        HintWhenUnanswered();
    }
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
        m_events.OnEvent(StatusEvent(m_vecLines[m_nPrinted].strText, m_vecLines[m_nPrinted].ePhase));
}

void CFlashRun::ShowLineInProgress()
{
    const std::size_t nLine = static_cast<std::size_t>(std::max(m_nStatusLine, 0));
    if (nLine >= m_vecLines.size() || nLine != m_vecLines.size() - 1)
        return;
    const CListLine& line = m_vecLines[nLine];
    // A step's line, once as it starts: the packets' lines come and go with the bar.
    if ((nLine == m_nShownLine && line.strText == m_strShownLine) || !line.ePhase)
        return;
    m_nShownLine = nLine;
    m_strShownLine = line.strText;
    m_eShownPhase = line.ePhase;
    m_tShown = m_clock.Now();
    m_events.OnEvent(StatusEvent(line.strText, line.ePhase, true));
}

void CFlashRun::HintWhenUnanswered()
{
    if (m_bHinted || m_eShownPhase != RunPhase::Poll || m_nShownLine + 1 != m_vecLines.size() ||
        m_clock.Now() - m_tShown < kNoAnswerHint)
        return;
    m_bHinted = true;
    const std::string strDevice =
        m_options.strDevicePath.empty() ? PortDevice(m_options.nPort) : m_options.strDevicePath;
    m_events.OnEvent(NoteEvent("no answer from " + strDevice + " for " + std::to_string(kNoAnswerHint.count()) +
                               " s: check that the device is attached and powered, and that this is its port "
                               "(tarnwick-flash --list-ports); Ctrl-C or --timeout SECONDS stops the run"));
}

void CFlashRun::NameTheDevice()
{
    // A COM name stands for a device found on this machine: say which, before the run waits on it.
    if (!m_options.strDevicePath.empty() || m_options.nPort < 0 || m_options.nPort >= SERIAL_PORT_COUNT)
        return;
    const std::string strName = "COM" + std::to_string(m_options.nPort + 1);
    const std::string strDevice = PortDevice(m_options.nPort);
    if (!strDevice.empty() && strDevice != strName)
        m_events.OnEvent(NoteEvent(strName + " is " + strDevice));
}

void CFlashRun::Run(CBoardResult& result)
{
    FixFlashBootloaderFolder(m_options);
    std::error_code ec;
    const auto llSize = fs::file_size(m_strImage, ec);
    m_llImageSize = ec ? 0 : static_cast<long long>(llSize);

    NameTheDevice();
    result.tStart = m_clock.Now();
    bool bStarted = false;
    {
        CStopSignalsHeld held;
        bStarted = m_run.Program(*this);
    }
    if (!bStarted) {
        result.facts = m_run.Finish();
        result.tEnd = m_clock.Now();
        result.nExit = kExitNotStarted;
        // The box names the file the dialog looks for; a --bootloader the user gave is named as given.
        result.strText = result.facts.eStartFailure == StartFailure::Bootloader ? BootloaderFailureText(m_options)
                                                                               : m_strBoxText;
        result.strDetail = result.facts.strStartDetail;
        // The port names only the device; which variable sent the run there is this program's to say.
        const std::string strPin = m_options.strDevicePath.empty() && m_options.query.Empty() ? ComPortPin(m_options.nPort)
                                                                                             : std::string();
        if (result.facts.eStartFailure == StartFailure::Port && !strPin.empty())
            result.strDetail = strPin + ": " + result.strDetail;
        return;
    }

    const CRunStop stop = ServeUntilEnded(m_clock, *this, result.tStart, m_options.dTimeoutSeconds);
    result.facts = m_run.Finish();
    m_run.End({});  // closes the port and both files
    result.tEnd = m_clock.Now();

    // What the stop or the time limit cut short is part of what happened.
    PrintLines(m_vecLines.size());
    if (result.facts.eOutcome == RunOutcome::Programmed && m_nLastPos > 0) {
        // The last block was acknowledged, and the end of the image too.
        ProgressSetPos(ImageBlocks() + 1);
    }
    SettleBoardExit(stop, m_options.dTimeoutSeconds, m_strBoxText, result);
}
