#include "station/events/event_text.h"

#include <cstdio>

#include "engine/download.h"
#include "engine/port_record.h"

namespace {

constexpr int kBarWidth = 30;

std::string Text(const nlohmann::ordered_json& event, const char* pszKey)
{
    const auto it = event.find(pszKey);
    return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int Number(const nlohmann::ordered_json& event, const char* pszKey)
{
    const auto it = event.find(pszKey);
    return it != event.end() && it->is_number() ? it->get<int>() : 0;
}

CStationTotals TotalsOf(const nlohmann::ordered_json& event, int nBoards)
{
    return {nBoards, Number(event, "ok"), Number(event, "failed")};
}

void ResultLines(const nlohmann::ordered_json& event, std::vector<CTextLine>& vecLines)
{
    // What happened to a board that was tried, however it ended, follows its lines on standard
    // output; a run that never started only has a reason to give.
    const bool bStarted = Number(event, "exit") != kExitNotStarted;
    vecLines.push_back({bStarted ? TextStream::Out : TextStream::Err, Text(event, "text")});
    // A port that could not be opened has printed its own reason on standard error already; a
    // record lost after it has not, nor has the variable that pinned the port.
    const std::string strDetail = Text(event, "detail");
    const bool bPortSaidIt = !bStarted && Text(event, "text") == kPortNotReadyText &&
                             strDetail.rfind(kRecordNotWritten, 0) != 0 &&
                             strDetail.find(kPinnedByText) == std::string::npos;
    if (!strDetail.empty() && !bPortSaidIt)
        vecLines.push_back({TextStream::Err, strDetail});
}

}  // namespace

std::vector<CTextLine> EventText(const nlohmann::ordered_json& event, bool bQuiet)
{
    std::vector<CTextLine> vecLines;
    const std::string strType = Text(event, "type");
    if (strType == "status") {
        // A line in progress is told again once settled; only a terminal shows it meanwhile.
        if (!bQuiet && !event.value("in_progress", false))
            vecLines.push_back({TextStream::Out, Text(event, "text")});
    } else if (strType == "note") {
        if (!bQuiet)
            vecLines.push_back({TextStream::Err, "tarnwick-flash: " + Text(event, "text")});
    } else if (strType == "result") {
        ResultLines(event, vecLines);
    } else if (strType == "wait") {
        vecLines.push_back({TextStream::Out, Text(event, "mode") == "enter" ? std::string("press Enter for the next board")
                                                                             : "waiting for a board on " + Text(event, "port")});
    } else if (strType == "board") {
        // OK is the board's exit status, as its record holds it: a programmed board whose record
        // could not be written is no OK.
        const auto itRecord = event.find("record");
        const bool bOk = itRecord != event.end() && itRecord->is_object() && Number(*itRecord, "exit") == kExitProgrammed;
        const auto itSeconds = event.find("seconds");
        const double dSeconds = itSeconds != event.end() && itSeconds->is_number() ? itSeconds->get<double>() : 0.0;
        const int nBoard = Number(event, "board");
        vecLines.push_back({TextStream::Out, VerdictLine(nBoard, bOk, Text(event, "outcome").c_str(), dSeconds,
                                                         TotalsOf(event, nBoard))});
    } else if (strType == "totals") {
        vecLines.push_back({TextStream::Out, TotalsLine(TotalsOf(event, Number(event, "boards")))});
    }
    return vecLines;
}

bool EventProgress(const nlohmann::ordered_json& event, CBoardProgress& progress)
{
    if (Text(event, "type") != "progress")
        return false;
    progress.nBlock = Number(event, "block");
    progress.nBlocks = Number(event, "blocks");
    progress.llDone = event.value("bytes", 0LL);
    progress.llTotal = event.value("total", 0LL);
    progress.dSeconds = event.value("seconds", 0.0);
    return true;
}

std::string FormatProgressBar(const CBoardProgress& progress)
{
    const int nPercent = ProgressPercent(progress);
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

std::string VerdictLine(int nBoard, bool bOk, const char* pszOutcome, double dSeconds, const CStationTotals& totals)
{
    char szLine[200];
    if (bOk)
        std::snprintf(szLine, sizeof szLine, "board %d: OK in %.1f s (%d OK, %d failed)", nBoard, dSeconds, totals.nOk,
                      totals.nFailed);
    else
        std::snprintf(szLine, sizeof szLine, "board %d: FAILED (%s) in %.1f s (%d OK, %d failed)", nBoard, pszOutcome,
                      dSeconds, totals.nOk, totals.nFailed);
    return szLine;
}

std::string TotalsLine(const CStationTotals& totals)
{
    char szTotals[160];
    std::snprintf(szTotals, sizeof szTotals, "station: %d %s, %d OK, %d failed", totals.nBoards,
                  totals.nBoards == 1 ? "board" : "boards", totals.nOk, totals.nFailed);
    return szTotals;
}
