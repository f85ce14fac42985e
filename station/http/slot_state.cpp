/*
 * Folds one slot's events into a CSlotState and renders that state as the slot's object in
 * /api/v1/status. FoldSlotEvent picks its case by the event's type: "wait" returns the slot to
 * waiting, "status" and "progress" start a board through StartBoard and then set its phase or
 * block counts, "result" and "board" settle it as ok or failed, and "board" and "totals" also
 * overwrite the running counts. The board number is taken as ok + failed + 1 until a "board" event
 * carries its own.
 */
#include "station/http/slot_state.h"

#include "station/events/event_objects.h"

namespace {

using Json = nlohmann::ordered_json;

// The field's value when it is a number, else nDefault; callers pass the slot's current value, so
// a missing field leaves it as it was.
int IntField(const Json& event, const char* pszName, int nDefault)
{
    const auto it = event.find(pszName);
    return it != event.end() && it->is_number() ? it->get<int>() : nDefault;
}

// A board's first status or progress line starts it.
void StartBoard(CSlotState& slot)
{
    // Only a board's first line resets it; later status and progress lines return here, so the
    // block counts gathered so far are kept.
    if (slot.strState == "flashing")
        return;
    slot.strState = "flashing";
    // Numbered from the boards already counted: after 2 ok and 1 failed, this board is 4.
    slot.nBoard = slot.nOk + slot.nFailed + 1;
    slot.strPhase.clear();
    slot.nBlock = slot.nBlocks = slot.nPercent = 0;
}

const char* OutcomeState(const Json& event)
{
    const auto it = event.find("outcome");
    // Only the outcome "programmed" is ok; any other outcome, a missing one or a non-string one is
    // failed.
    return it != event.end() && it->is_string() && *it == "programmed" ? "ok" : "failed";
}

}  // namespace

const char* const kSlotStates[4] = {"waiting", "flashing", "ok", "failed"};

void FoldSlotEvent(CSlotState& slot, const nlohmann::ordered_json& event)
{
    const std::string strType = EventType(event);
    // A wait clears the board under way but keeps nBoard, the counts, last and adapter for the
    // page.
    if (strType == "wait") {
        slot.strState = "waiting";
        slot.strPhase.clear();
        slot.nBlock = slot.nBlocks = slot.nPercent = 0;
    } else if (strType == "status") {
        StartBoard(slot);
        const auto it = event.find("phase");
        if (it != event.end() && it->is_string())
            slot.strPhase = it->get<std::string>();
    } else if (strType == "progress") {
        StartBoard(slot);
        // Blocks going out are the download, whatever status line came before.
        slot.strPhase = PhaseName(RunPhase::Transfer);
        slot.nBlock = IntField(event, "block", slot.nBlock);
        slot.nBlocks = IntField(event, "blocks", slot.nBlocks);
        slot.nPercent = IntField(event, "percent", slot.nPercent);
    } else if (strType == "result") {
        // A board refused before any line was sent has a result only.
        if (slot.strState != "flashing")
            slot.nBoard = slot.nOk + slot.nFailed + 1;
        slot.strState = OutcomeState(event);
        slot.strPhase.clear();
    } else if (strType == "board") {
        // A "board" event's own numbers replace the slot's tally; fields it lacks keep their
        // values.
        slot.strState = OutcomeState(event);
        slot.strPhase.clear();
        slot.nBoard = IntField(event, "board", slot.nBoard);
        slot.nOk = IntField(event, "ok", slot.nOk);
        slot.nFailed = IntField(event, "failed", slot.nFailed);
        const auto it = event.find("record");
        // last and adapter change only when a record object comes with the event; a record without
        // "adapter" sets adapter back to null.
        if (it != event.end() && it->is_object()) {
            slot.last = *it;
            const auto itAdapter = it->find("adapter");
            slot.adapter = itAdapter != it->end() ? *itAdapter : Json(nullptr);
        }
    } else if (strType == "totals") {
        slot.nOk = IntField(event, "ok", slot.nOk);
        slot.nFailed = IntField(event, "failed", slot.nFailed);
    }
}

nlohmann::ordered_json SlotObject(const CSlotState& slot)
{
    Json object = Json::object();
    object["slot"] = slot.strSlot;
    // An unnamed slot's label is its port, so port repeats it.
    object["port"] = slot.strPort.empty() ? slot.strSlot : slot.strPort;
    object["adapter"] = slot.adapter;
    object["state"] = slot.strState;
    object["board"] = slot.nBoard;
    object["phase"] = slot.strPhase.empty() ? Json(nullptr) : Json(slot.strPhase);
    object["block"] = slot.nBlock;
    object["blocks"] = slot.nBlocks;
    object["percent"] = slot.nPercent;
    object["ok"] = slot.nOk;
    object["failed"] = slot.nFailed;
    object["last"] = slot.last;
    return object;
}
