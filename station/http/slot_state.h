#pragma once
// What a station's page and metrics show of one slot, folded from the slot's events (the objects
// `tarnwick-flash --json` prints: status, progress, result, wait, board, totals).
//
// Threads: a plain value; whoever holds it guards it.

#include <string>

#include <nlohmann/json.hpp>

struct CSlotState {
    std::string strSlot;             // the slot's label: its name (--port NAME=PORT), else its port
    std::string strPort;             // its port as given (the PORT of NAME=PORT); empty: strSlot
    std::string strState = "waiting";  // "waiting" | "flashing" | "ok" | "failed"
    int nBoard = 0;                  // the board in progress or last done; 0 before the first
    std::string strPhase;            // the step under way (PhaseName: "poll", ..., "transfer"); empty: none known
    int nBlock = 0;
    int nBlocks = 0;
    int nPercent = 0;
    int nOk = 0;
    int nFailed = 0;
    nlohmann::ordered_json last = nullptr;     // the last board's --log record, null before one
    nlohmann::ordered_json adapter = nullptr;  // the adapter of the last board, null when unknown
};

// The states a slot can be in, in the order the metrics list them.
extern const char* const kSlotStates[4];

// Applies one event to the slot. Events of other kinds, or with fields missing, change only what
// they carry.
void FoldSlotEvent(CSlotState& slot, const nlohmann::ordered_json& event);

// The slot as /api/v1/status lists it: {slot, port, adapter, state, board, phase, block, blocks,
// percent, ok, failed, last}; phase null when none is known.
nlohmann::ordered_json SlotObject(const CSlotState& slot);
