#pragma once
// The station's events rendered for a person: the text lines of the terminal (and of a slot's
// lines in a parent), and the progress bar. Each renderer reads the event alone.
//
// Threads: plain functions of their arguments.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/events/event_objects.h"

enum class TextStream { Out, Err };

struct CTextLine {
    TextStream eStream = TextStream::Out;
    std::string strText;  // without its line end

    bool operator==(const CTextLine& other) const { return eStream == other.eStream && strText == other.strText; }
};

// The lines an event shows as text: a settled status line (none when bQuiet; none for a line in
// progress); a note on standard error after "tarnwick-flash: " (none when bQuiet); a result's text, on
// standard output for a board that was tried (any exit but 2: programmed, failed, timed out,
// stopped by a signal), else on standard error, with its reason on standard error unless shown
// already; the station's wait, verdict and totals lines.
// A progress event, or one of a kind unknown, shows no line.
std::vector<CTextLine> EventText(const nlohmann::ordered_json& event, bool bQuiet);

// A progress event's moment; false for any other event.
bool EventProgress(const nlohmann::ordered_json& event, CBoardProgress& progress);

// The bar's one line: "[#########-----------]  45%  12/27 blocks  11.0 KiB/s  0:03 left".
std::string FormatProgressBar(const CBoardProgress& progress);

// "board 12: OK in 91.2 s (11 OK, 1 failed)", or "board 3: FAILED (transfer-failed) in ...".
std::string VerdictLine(int nBoard, bool bOk, const char* pszOutcome, double dSeconds, const CStationTotals& totals);
// "station: 4 boards, 3 OK, 1 failed"
std::string TotalsLine(const CStationTotals& totals);
