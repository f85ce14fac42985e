#pragma once
// The station's metrics for Prometheus (text format 0.0.4): boards per outcome, board times,
// each slot's state and progress, XMODEM retries and NAKs, and what the station is.
//
// Threads: plain values and a pure function; whoever holds them guards them.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/board/board_record.h"
#include "station/http/slot_state.h"

// What a station is, fixed when it starts.
struct CStationFacts {
    std::string strHost;
    std::string strVersion;
    std::string strFirmware;         // the image's full path (FirmwarePath)
    std::string strSha256;           // of the image at start; empty when it could not be read
    std::string strStarted;          // UTC, ISO 8601
    double dStartedUnixSeconds = 0;  // the same moment, seconds since 1970
    CBoardTrace trace {};            // the station's name, work order and operator, as the records have them
};

// The upper bounds of the board-time histogram, in seconds: a good board takes from a few seconds
// (a small image) to minutes; half an hour is past any board a line would wait for.
extern const std::vector<double> kBoardSecondsBuckets;

struct CSlotMetrics {
    std::map<std::string, long long> mapBoards;  // outcome -> boards; the usual outcomes from 0
    std::vector<long long> vecBucketBoards = std::vector<long long>(kBoardSecondsBuckets.size() + 1);  // not cumulative; last: +Inf
    double dSecondsSum = 0;
    long long llBoardsTimed = 0;
    long long llRetries = 0;
    long long llNaks = 0;
    double dResultSeconds = -1;  // the last result's time, for a board event without one of its own

    CSlotMetrics();
};

// Applies one event of the slot: a result adds its retries and NAKs, a board counts its outcome
// and time.
void FoldSlotMetrics(CSlotMetrics& metrics, const nlohmann::ordered_json& event);

struct CSlotRecord {
    CSlotState state;
    CSlotMetrics metrics;
};

// The line's database as the station's slots last found it (their "line_db" events): known once
// a slot has told it; up, and the values left in each pool.
struct CLineDbState {
    bool bKnown = false;
    bool bUp = false;
    std::map<std::string, long long> mapRemaining;
    std::map<std::string, long long> mapOutbox;  // records waiting, by the slot that told it
    long long Outbox() const;
};

// Applies a "line_db" event; any other is ignored.
void FoldLineDb(CLineDbState& line, const nlohmann::ordered_json& event);

// The whole page of metrics, HELP and TYPE lines included; the line database's when known.
std::string RenderMetrics(const CStationFacts& facts, const std::vector<CSlotRecord>& vecSlots,
                          const CLineDbState& line = {});

// A label value as the text format writes it between quotes: \ " and line feed escaped.
std::string EscapeLabelValue(const std::string& strValue);
