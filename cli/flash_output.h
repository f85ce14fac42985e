#pragma once
// What tarnwick-flash prints: the settled status lines and the result as text on standard output,
// a progress bar on a terminal's standard error, or one JSON object per line for line controllers.

#include <cstdio>
#include <string>

#include "cli/flash_options.h"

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
    // The run's outcome: its text (a box's text), the system's reason where there is one, and the
    // exit status. In text mode only a transfer's outcome (0, 1) goes to standard output.
    // bDetailShown: the reason is on standard error already (the port prints its own), so text
    // mode does not repeat it; JSON always carries it.
    void Result(const std::string& strText, const std::string& strDetail, int nExit, bool bDetailShown = false);

private:
    void ClearBar();

    FlashOutput m_eMode;
    std::FILE* m_fpOut;
    std::FILE* m_fpErr;
    bool m_bProgressBar;
    bool m_bBarShown = false;
};

// A JSON string literal, quotes included, for any bytes (control characters escaped).
std::string JsonString(const std::string& strText);
// The bar's one line: "[#########-----------]  45%  12/27 blocks  11.0 KiB/s  0:03 left".
std::string FormatProgressBar(const CFlashProgress& progress);
