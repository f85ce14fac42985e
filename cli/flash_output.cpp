/*
 * Renders the station's events for the flash tool. In JSON mode each event goes straight out as
 * one line. Otherwise, progress events redraw a bar on the error stream and in-progress status
 * events become an unterminated live line on the output stream. Every other event prints its text
 * lines, after the bar and the live line are erased, since those two share the terminal's last
 * line.
 */
#include "cli/flash_output.h"

#include "station/board/board_result.h"
#include "station/events/event_text.h"

std::string JsonString(const std::string& strText)
{
    // Indent -1 gives the compact single-line form, and the replace handler substitutes bytes that
    // are not UTF-8 instead of throwing.
    return nlohmann::ordered_json(strText).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CFlashOutput::CFlashOutput(FlashOutput eMode, std::FILE* fpOut, std::FILE* fpErr, bool bProgressBar, bool bLiveLine)
    : m_eMode(eMode),
      m_fpOut(fpOut),
      m_fpErr(fpErr),
      m_bProgressBar(bProgressBar && eMode == FlashOutput::Text),
      m_bLiveLine(bLiveLine && eMode == FlashOutput::Text)
{
}

void CFlashOutput::ClearLiveLine()
{
    if (!m_bLiveShown)
        return;
    // Returns to the line's start and erases it; clearing the flag makes a second clear write
    // nothing.
    std::fputs("\r\033[K", m_fpOut);
    std::fflush(m_fpOut);
    m_bLiveShown = false;
}

void CFlashOutput::DrawLiveLine()
{
    if (m_strLiveLine.empty() || m_bLiveShown)
        return;
    std::fputs(m_strLiveLine.c_str(), m_fpOut);
    std::fflush(m_fpOut);
    m_bLiveShown = true;
}

void CFlashOutput::ClearBar()
{
    if (!m_bBarShown)
        return;
    std::fputs("\r\033[K", m_fpErr);
    std::fflush(m_fpErr);
    m_bBarShown = false;
}

void CFlashOutput::OnEvent(const nlohmann::ordered_json& event)
{
    if (m_eMode == FlashOutput::Json) {
        std::fputs(JsonLine(event).c_str(), m_fpOut);
        std::fflush(m_fpOut);
        return;
    }
    CBoardProgress progress;
    if (EventProgress(event, progress)) {
        if (m_bProgressBar) {
            // The bar takes the terminal's last line; the step's line comes back settled.
            ClearLiveLine();
            m_strLiveLine.clear();
            std::fprintf(m_fpErr, "\r%s\033[K", FormatProgressBar(progress).c_str());
            std::fflush(m_fpErr);
            m_bBarShown = true;
        }
        return;
    }
    const std::string strType = EventType(event);
    if (m_bLiveLine && strType == "status" && event.value("in_progress", false)) {
        ClearBar();
        ClearLiveLine();
        m_strLiveLine = event.value("text", std::string());
        DrawLiveLine();
        return;
    }
    const std::vector<CTextLine> vecLines = EventText(event, m_eMode == FlashOutput::Quiet);
    if (vecLines.empty())
        return;
    ClearBar();
    ClearLiveLine();
    // A settled line or the outcome ends the step shown; a note leaves it in progress.
    if (strType != "note")
        m_strLiveLine.clear();
    for (const CTextLine& line : vecLines) {
        std::FILE* fp = line.eStream == TextStream::Out ? m_fpOut : m_fpErr;
        std::fprintf(fp, "%s\n", line.strText.c_str());
        std::fflush(fp);
    }
    // After a note the kept step is drawn again below it; after other lines nothing is drawn,
    // because the step was cleared.
    DrawLiveLine();
}
