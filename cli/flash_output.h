#pragma once
// What tarnwick-flash prints: the settled status lines and the result as text on standard output,
// a progress bar on a terminal's standard error, or one JSON object per line for line controllers.

#include <cstdio>
#include <string>

#include "cli/flash_options.h"
#include "cli/flash_result.h"
#include "station/station_events.h"

// One moment of the transfer: block nBlock of nBlocks is going out, llDone of llTotal bytes are
// through, dSeconds after the first block started.
struct CFlashProgress {
    int nBlock = 0;
    int nBlocks = 0;
    long long llDone = 0;
    long long llTotal = 0;
    double dSeconds = 0;
};

class CFlashOutput {
public:
    // bProgressBar: draw the bar on fpErr (a terminal) while the image goes out, in text mode.
    CFlashOutput(FlashOutput eMode, std::FILE* fpOut, std::FILE* fpErr, bool bProgressBar);

    void Status(const std::string& strLine);
    void Progress(const CFlashProgress& progress);
    // The board's outcome. Text mode prints its text, on standard output for a board that was
    // tried (exit 0, 1, 3), else on standard error with the system's reason (unless bDetailShown:
    // the port prints its own); JSON prints the result object, reason always included.
    void Result(const CBoardResult& result, bool bDetailShown = false);
    // A line of the station's own (a verdict, a wait, the totals): strText in text and quiet
    // mode, the object in JSON mode.
    void Note(const std::string& strText, const nlohmann::ordered_json& object);

    // Every object printed (or, off JSON mode, that would be) goes to pEvents too, whatever the
    // mode; null: to no one. The sink is not owned.
    void SetEvents(CStationEvents* pEvents) { m_pEvents = pEvents; }

private:
    void ClearBar();

    FlashOutput m_eMode;
    std::FILE* m_fpOut;
    std::FILE* m_fpErr;
    bool m_bProgressBar;
    bool m_bBarShown = false;
    CStationEvents* m_pEvents = nullptr;
};

// A JSON string literal, quotes included, for any bytes (control characters escaped, bytes that
// are not UTF-8 replaced).
std::string JsonString(const std::string& strText);
// The bar's one line: "[#########-----------]  45%  12/27 blocks  11.0 KiB/s  0:03 left".
std::string FormatProgressBar(const CFlashProgress& progress);
