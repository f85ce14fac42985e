/*
 * Builds each station event as a TypedObject with its own fields. ResultEvent is the result object
 * unchanged. BoardEvent nests the board's --log record, which it takes by value and moves in.
 * ProgressPercent is also used by the progress bar's renderer. EventType reads an event's type
 * back for the code that folds events.
 */
#include "station/events/event_objects.h"

#include <algorithm>
#include <cmath>
#include <utility>

nlohmann::ordered_json StatusEvent(const std::string& strLine, std::optional<RunPhase> ePhase, bool bInProgress)
{
    nlohmann::ordered_json event = TypedObject("status");
    event["text"] = strLine;
    if (ePhase)
        event["phase"] = PhaseName(*ePhase);
    if (bInProgress)
        event["in_progress"] = true;
    return event;
}

nlohmann::ordered_json NoteEvent(const std::string& strText)
{
    nlohmann::ordered_json event = TypedObject("note");
    event["text"] = strText;
    return event;
}

int ProgressPercent(const CBoardProgress& progress)
{
    // A total of zero or less gives 0, which also keeps the division below from dividing by zero.
    if (progress.llTotal <= 0)
        return 0;
    // A count past the total is held at 100: 2500 of 2048 bytes gives 2500*100/2048 = 122, shown
    // as 100.
    return static_cast<int>(std::clamp(progress.llDone * 100 / progress.llTotal, 0LL, 100LL));
}

nlohmann::ordered_json ProgressEvent(const CBoardProgress& progress)
{
    nlohmann::ordered_json event = TypedObject("progress");
    event["block"] = progress.nBlock;
    event["blocks"] = progress.nBlocks;
    event["bytes"] = progress.llDone;
    event["total"] = progress.llTotal;
    event["percent"] = ProgressPercent(progress);
    // Rounded to the millisecond, as RoundedSeconds does for durations.
    event["seconds"] = std::round(progress.dSeconds * 1000.0) / 1000.0;
    return event;
}

nlohmann::ordered_json ResultEvent(const CBoardResult& result)
{
    return ResultObject(result);
}

nlohmann::ordered_json WaitEvent(const std::string& strPort, StationWait eMode)
{
    nlohmann::ordered_json event = TypedObject("wait");
    event["port"] = strPort;
    // Any mode other than Plug is written "enter".
    event["mode"] = eMode == StationWait::Plug ? "plug" : "enter";
    return event;
}

nlohmann::ordered_json BoardEvent(int nBoard, const CBoardResult& result, const CStationTotals& totals,
                                  nlohmann::ordered_json record)
{
    nlohmann::ordered_json event = TypedObject("board");
    event["board"] = nBoard;
    event["outcome"] = OutcomeName(result);
    event["ok"] = totals.nOk;
    event["failed"] = totals.nFailed;
    event["seconds"] = RoundedSeconds(result.tEnd - result.tStart);
    // The record was taken by value, so it is moved in here rather than copied again.
    event["record"] = std::move(record);
    return event;
}

nlohmann::ordered_json TotalsEvent(const CStationTotals& totals)
{
    nlohmann::ordered_json event = TypedObject("totals");
    event["boards"] = totals.nBoards;
    event["ok"] = totals.nOk;
    event["failed"] = totals.nFailed;
    return event;
}

std::string EventType(const nlohmann::ordered_json& event)
{
    if (!event.is_object())
        return {};
    const auto it = event.find("type");
    return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}
