#include "cli/flash_output.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

namespace {

constexpr int kBarWidth = 30;

int Percent(const CFlashProgress& progress)
{
    if (progress.llTotal <= 0)
        return 0;
    return static_cast<int>(std::clamp(progress.llDone * 100 / progress.llTotal, 0LL, 100LL));
}

nlohmann::ordered_json StatusObject(const std::string& strLine)
{
    nlohmann::ordered_json object = TypedObject("status");
    object["text"] = strLine;
    return object;
}

nlohmann::ordered_json ProgressObject(const CFlashProgress& progress)
{
    nlohmann::ordered_json object = TypedObject("progress");
    object["block"] = progress.nBlock;
    object["blocks"] = progress.nBlocks;
    object["bytes"] = progress.llDone;
    object["total"] = progress.llTotal;
    object["percent"] = Percent(progress);
    object["seconds"] = std::round(progress.dSeconds * 1000.0) / 1000.0;
    return object;
}

}  // namespace

std::string JsonString(const std::string& strText)
{
    return nlohmann::ordered_json(strText).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FormatProgressBar(const CFlashProgress& progress)
{
    const int nPercent = Percent(progress);
    const int nFilled = nPercent * kBarWidth / 100;
    std::string strLine = "[" + std::string(nFilled, '#') + std::string(kBarWidth - nFilled, '-') + "]";
    char szText[160];
    std::snprintf(szText, sizeof szText, " %3d%%  %d/%d blocks", nPercent, progress.nBlock, progress.nBlocks);
    strLine += szText;
    // The rate needs a little history to mean anything.
    if (progress.dSeconds > 0.2 && progress.llDone > 0) {
        const double dRate = static_cast<double>(progress.llDone) / progress.dSeconds;
        const long long llLeft = static_cast<long long>(static_cast<double>(progress.llTotal - progress.llDone) / dRate + 0.5);
        std::snprintf(szText, sizeof szText, "  %.1f KiB/s  %lld:%02lld left", dRate / 1024.0, llLeft / 60, llLeft % 60);
        strLine += szText;
    }
    return strLine;
}

CFlashOutput::CFlashOutput(FlashOutput eMode, std::FILE* fpOut, std::FILE* fpErr, bool bProgressBar)
    : m_eMode(eMode), m_fpOut(fpOut), m_fpErr(fpErr), m_bProgressBar(bProgressBar && eMode == FlashOutput::Text)
{
}

void CFlashOutput::ClearBar()
{
    if (!m_bBarShown)
        return;
    std::fputs("\r\033[K", m_fpErr);
    std::fflush(m_fpErr);
    m_bBarShown = false;
}

void CFlashOutput::Status(const std::string& strLine)
{
    if (m_pEvents)
        m_pEvents->OnEvent(StatusObject(strLine));
    switch (m_eMode) {
    case FlashOutput::Quiet:
        return;
    case FlashOutput::Text:
        ClearBar();
        std::fprintf(m_fpOut, "%s\n", strLine.c_str());
        break;
    case FlashOutput::Json:
        std::fputs(JsonLine(StatusObject(strLine)).c_str(), m_fpOut);
        break;
    }
    std::fflush(m_fpOut);
}

void CFlashOutput::Progress(const CFlashProgress& progress)
{
    if (m_pEvents)
        m_pEvents->OnEvent(ProgressObject(progress));
    switch (m_eMode) {
    case FlashOutput::Quiet:
        return;
    case FlashOutput::Text:
        if (!m_bProgressBar)
            return;
        std::fprintf(m_fpErr, "\r%s\033[K", FormatProgressBar(progress).c_str());
        std::fflush(m_fpErr);
        m_bBarShown = true;
        return;
    case FlashOutput::Json:
        std::fputs(JsonLine(ProgressObject(progress)).c_str(), m_fpOut);
        std::fflush(m_fpOut);
        return;
    }
}

void CFlashOutput::Result(const CBoardResult& result, bool bDetailShown)
{
    ClearBar();
    if (m_pEvents)
        m_pEvents->OnEvent(ResultObject(result));
    if (m_eMode == FlashOutput::Json) {
        std::fputs(JsonLine(ResultObject(result)).c_str(), m_fpOut);
        std::fflush(m_fpOut);
        return;
    }
    // A board's outcome is the result; a run that never started or was stopped is an error.
    const bool bTried = result.nExit == kExitProgrammed || result.nExit == kExitFailed || result.nExit == kExitTimedOut;
    std::FILE* fp = bTried ? m_fpOut : m_fpErr;
    std::fprintf(fp, "%s\n", result.strText.c_str());
    if (!result.strDetail.empty() && !bDetailShown)
        std::fprintf(m_fpErr, "%s\n", result.strDetail.c_str());
    std::fflush(fp);
    std::fflush(m_fpErr);
}

void CFlashOutput::Note(const std::string& strText, const nlohmann::ordered_json& object)
{
    ClearBar();
    if (m_pEvents)
        m_pEvents->OnEvent(object);
    if (m_eMode == FlashOutput::Json)
        std::fputs(JsonLine(object).c_str(), m_fpOut);
    else
        std::fprintf(m_fpOut, "%s\n", strText.c_str());
    std::fflush(m_fpOut);
}
