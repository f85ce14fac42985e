#pragma once
// The station's events made from what happened: a run's status line and progress, a board's
// result, a wait, a board's verdict and the totals. Each is the object --json prints
// ({"schema":2,"type":...}); the outputs render them (station/events/event_text.h).
//
// Threads: plain functions of their arguments; CStationEventFan on the station's main thread.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/board/board_result.h"
#include "station/events/station_events.h"

// One moment of the transfer: block nBlock of nBlocks is going out, llDone of llTotal bytes are
// through, dSeconds after the first block started.
struct CBoardProgress {
    int nBlock = 0;
    int nBlocks = 0;
    long long llDone = 0;
    long long llTotal = 0;
    double dSeconds = 0;
};

// The boards of a station so far.
struct CStationTotals {
    int nBoards = 0;
    int nOk = 0;
    int nFailed = 0;
};

// How a station sees the next board: the port appears ("plug"), or the operator presses Enter.
enum class StationWait { Plug, Enter };

// {"type":"status","text":...,"phase":...}; "phase" (PhaseName) only for a step's line, the phase
// the engine said it is about; a step's line as it starts, before it is settled, also has
// "in_progress": true.
nlohmann::ordered_json StatusEvent(const std::string& strLine, std::optional<RunPhase> ePhase = std::nullopt,
                                   bool bInProgress = false);
// {"type":"note","text":...}: what the program tells about a run beside its lines (which device a
// COM name stands for, what to check when the device does not answer).
nlohmann::ordered_json NoteEvent(const std::string& strText);
// {"type":"progress","block","blocks","bytes","total","percent","seconds"}
nlohmann::ordered_json ProgressEvent(const CBoardProgress& progress);
int ProgressPercent(const CBoardProgress& progress);
// The result object (ResultObject), as the station's event.
nlohmann::ordered_json ResultEvent(const CBoardResult& result);
// {"type":"wait","port":...,"mode":"plug"|"enter"}
nlohmann::ordered_json WaitEvent(const std::string& strPort, StationWait eMode);
// {"type":"board","board","outcome","ok","failed","seconds","record"}: totals already counting
// this board; record: its --log record (BoardRecord).
nlohmann::ordered_json BoardEvent(int nBoard, const CBoardResult& result, const CStationTotals& totals,
                                  nlohmann::ordered_json record);
// {"type":"totals","boards","ok","failed"}
nlohmann::ordered_json TotalsEvent(const CStationTotals& totals);

// The event's "type" ("status", "board", ...); empty for anything that is not an object with a
// text type, which the folds of events ignore.
std::string EventType(const nlohmann::ordered_json& event);

// Passes every event on to each sink added, in the order they were added. The sinks stay the
// caller's and must outlive it.
class CStationEventFan : public CStationEvents {
public:
    void Add(CStationEvents& sink) { m_vecSinks.push_back(&sink); }
    void OnEvent(const nlohmann::ordered_json& event) override
    {
        for (CStationEvents* pSink : m_vecSinks)
            pSink->OnEvent(event);
    }

private:
    std::vector<CStationEvents*> m_vecSinks;
};
