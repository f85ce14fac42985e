#include "cli/flash_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "engine/download.h"
#include "engine/download_context.h"
#include "cli/flash_platform.h"
#include "engine/xmodem.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kServeSlice {50};

// Why an image cannot be opened for reading.
std::string FileProblem(const std::string& strPath)
{
    std::error_code ec;
    if (fs::is_directory(strPath, ec))
        return strPath + ": is a folder";
    if (std::FILE* fp = std::fopen(strPath.c_str(), "rb")) {
        std::fclose(fp);
        return strPath + ": cannot be read";
    }
    return strPath + ": " + std::strerror(errno);
}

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

void CFlashRun::MessageBoxModal(const std::string& strText, const std::string& /*strCaption*/, unsigned nType,
                                const std::string& strDetail)
{
    m_box = CBox {strText, strDetail, nType};
}

void CFlashRun::PrintLines(std::size_t nEnd)
{
    for (nEnd = std::min(nEnd, m_vecLines.size()); m_nPrinted < nEnd; ++m_nPrinted)
        m_output.Status(m_vecLines[m_nPrinted]);
}

std::string CFlashRun::StartFailureDetail(const std::string& strText) const
{
    if (strText == "Cannot open firmware file")
        return FileProblem(m_options.strFirmware);
    if (strText == "Cannot open 'kestrobin.sdb'") {
        if (!m_options.strBootloader.empty())
            return FileProblem(m_options.strBootloader);
        std::string strDetail = FileProblem("kestrobin.sdb");
        if (g_szBootloaderPath[0] != '\0' && fs::path(g_szBootloaderPath) != fs::path("kestrobin.sdb"))
            strDetail += "; " + FileProblem(g_szBootloaderPath);
        return strDetail;
    }
    return {};
}

int CFlashRun::Run()
{
    if (!m_options.strDevicePath.empty()) {
        std::string strError;
        if (!PointPortAt(m_options.nPort, m_options.strDevicePath, strError)) {
            m_output.Result("Serial port was not properly intialized!", strError, 2);
            return 2;
        }
    }
    // The second place for the bootloader image is the firmware image's folder.
    ComposeBootloaderPath(g_szBootloaderPath, fs::path(m_options.strFirmware).parent_path().string());
    g_bBootloaderPathSet = 1;
    std::error_code ec;
    const auto llSize = fs::file_size(m_options.strFirmware, ec);
    m_llImageSize = ec ? 0 : static_cast<long long>(llSize);

    {
        CStopSignalsHeld held;
        OnProgram();
    }
    if (!IsDownloadBusy()) {
        const std::string strText = m_box ? m_box->strText : "Cannot start the download";
        // A box's own detail is the port's reason, which the port has printed already.
        const bool bFromPort = m_box && !m_box->strDetail.empty();
        m_output.Result(strText, bFromPort ? m_box->strDetail : StartFailureDetail(strText), 2, bFromPort);
        return 2;
    }

    int nStopExit = 0;
    while (IsDownloadBusy()) {
        if (nStopExit == 0 && (nStopExit = PendingStopExit()) != 0)
            CancelDownload();  // what CANCEL asks of the engine
        ServeNextRequest(kServeSlice);
        // Lines before the in-progress one are settled.
        if (nStopExit == 0)
            PrintLines(static_cast<std::size_t>(std::max(m_nStatusLine, 0)));
    }
    CloseDownload();

    // A run whose outcome was decided before the stop took effect reports that outcome: a
    // programmed device must not be reported as cancelled.
    if (nStopExit != 0 && !m_box) {
        m_output.Result("Cancelled", {}, nStopExit);
        return nStopExit;
    }
    PrintLines(m_vecLines.size());
    if (m_box && m_box->nType == MB_ICONINFORMATION) {
        if (m_nLastPos > 0) {
            // The last block was acknowledged, and the end of the image too.
            ProgressSetPos(ImageBlocks() + 1);
        }
        m_output.Result(m_box->strText, m_box->strDetail, 0);
        return 0;
    }
    m_output.Result(m_box ? m_box->strText : "XMODEM Download Failure", m_box ? m_box->strDetail : std::string(), 1);
    return 1;
}
