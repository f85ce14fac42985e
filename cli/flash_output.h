#pragma once
// What tarnwick-flash prints, rendered from the station's events: the settled status lines and
// the result as text on standard output, a progress bar on a terminal's standard error, or one
// JSON object per line for line controllers.
//
// Threads: the main thread.

#include <cstdio>
#include <string>

#include "cli/flash_options.h"
#include "station/events/station_events.h"

class CFlashOutput : public CStationEvents {
public:
    // bProgressBar: draw the bar on fpErr (a terminal) while the image goes out, in text mode.
    // bLiveLine: fpOut is a terminal: in text mode a step's line shows as it starts, and is
    // replaced by its settled form.
    CFlashOutput(FlashOutput eMode, std::FILE* fpOut, std::FILE* fpErr, bool bProgressBar, bool bLiveLine = false);

    // Text and quiet mode: the event's lines (station/events/event_text.h), the bar and the line in
    // progress cleared first; JSON mode: the event as one line.
    void OnEvent(const nlohmann::ordered_json& event) override;

private:
    void ClearBar();
    void ClearLiveLine();
    void DrawLiveLine();

    FlashOutput m_eMode;
    std::FILE* m_fpOut;
    std::FILE* m_fpErr;
    bool m_bProgressBar;
    bool m_bLiveLine;
    bool m_bBarShown = false;
    std::string m_strLiveLine;  // the step in progress, while it is not settled
    bool m_bLiveShown = false;
};

// A JSON string literal, quotes included, for any bytes (control characters escaped, bytes that
// are not UTF-8 replaced).
std::string JsonString(const std::string& strText);
