#include "cli/flash_output.h"

#include <algorithm>
#include <cinttypes>

namespace {

constexpr int kBarWidth = 30;

int Percent(const CFlashProgress& progress)
{
    if (progress.llTotal <= 0)
        return 0;
    return static_cast<int>(std::clamp(progress.llDone * 100 / progress.llTotal, 0LL, 100LL));
}

}  // namespace

std::string JsonString(const std::string& strText)
{
    std::string strOut = "\"";
    for (const char c : strText) {
        const auto by = static_cast<unsigned char>(c);
        switch (c) {
        case '"': strOut += "\\\""; break;
        case '\\': strOut += "\\\\"; break;
        case '\n': strOut += "\\n"; break;
        case '\r': strOut += "\\r"; break;
        case '\t': strOut += "\\t"; break;
        default:
            if (by < 0x20 || by == 0x7F) {
                char szEscape[8];
                std::snprintf(szEscape, sizeof szEscape, "\\u%04x", by);
                strOut += szEscape;
            } else {
                strOut += c;
            }
        }
    }
    return strOut + "\"";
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
    switch (m_eMode) {
    case FlashOutput::Quiet:
        return;
    case FlashOutput::Text:
        ClearBar();
        std::fprintf(m_fpOut, "%s\n", strLine.c_str());
        break;
    case FlashOutput::Json:
        std::fprintf(m_fpOut, "{\"type\":\"status\",\"text\":%s}\n", JsonString(strLine).c_str());
        break;
    }
    std::fflush(m_fpOut);
}

void CFlashOutput::Progress(const CFlashProgress& progress)
{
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
        std::fprintf(m_fpOut,
                     "{\"type\":\"progress\",\"block\":%d,\"blocks\":%d,\"bytes\":%lld,\"total\":%lld,\"percent\":%d,"
                     "\"seconds\":%.3f}\n",
                     progress.nBlock, progress.nBlocks, progress.llDone, progress.llTotal, Percent(progress),
                     progress.dSeconds);
        std::fflush(m_fpOut);
        return;
    }
}

void CFlashOutput::Result(const std::string& strText, const std::string& strDetail, int nExit, bool bDetailShown)
{
    ClearBar();
    if (m_eMode == FlashOutput::Json) {
        std::string strLine = "{\"type\":\"result\",\"text\":" + JsonString(strText);
        if (!strDetail.empty())
            strLine += ",\"detail\":" + JsonString(strDetail);
        strLine += ",\"exit\":" + std::to_string(nExit) + "}\n";
        std::fputs(strLine.c_str(), m_fpOut);
        std::fflush(m_fpOut);
        return;
    }
    // A transfer's outcome is the result; a run that never started or was stopped is an error.
    std::FILE* fp = (nExit == 0 || nExit == 1) ? m_fpOut : m_fpErr;
    std::fprintf(fp, "%s\n", strText.c_str());
    if (!strDetail.empty() && !bDetailShown)
        std::fprintf(m_fpErr, "%s\n", strDetail.c_str());
    std::fflush(fp);
    std::fflush(m_fpErr);
}
