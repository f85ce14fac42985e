/*
 * These functions format and route the slots' lines and merge their exit statuses. The platform
 * supervisors call them for each line read from a child, and call SlotsExit once at the end.
 */
#include "station/loop/slot_supervisor.h"

#include <nlohmann/json.hpp>

#include "station/board/board_result.h"

std::string SlotLine(const std::string& strSlot, const std::string& strLine, bool bJson)
{
    if (bJson) {
        // Parsing with exceptions off never throws. Text that is not a JSON object falls back to
        // the "[slot] " form.
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine, nullptr, false);
        if (object.is_object()) {
            object["slot"] = strSlot;
            return JsonLine(object);
        }
    }
    return "[" + strSlot + "] " + strLine + "\n";
}

void PassSlotOutput(const std::string& strSlot, const std::string& strLine, CStationEvents& events,
                    const SlotPrint& print)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine, nullptr, false);
    if (!object.is_object()) {
        print(TextStream::Out, SlotLine(strSlot, strLine, false));
        return;
    }
    object["slot"] = strSlot;
    events.OnEvent(object);
}

void PassSlotError(const std::string& strSlot, const std::string& strLine, const SlotPrint& print)
{
    print(TextStream::Err, SlotLine(strSlot, strLine, false));
}

int SlotsExit(const std::vector<int>& vecExits)
{
    // Any kExitNotStarted wins at once. Otherwise one status other than kExitProgrammed makes the
    // result kExitFailed, and an empty list gives kExitProgrammed.
    int nExit = kExitProgrammed;
    for (const int n : vecExits) {
        if (n == kExitNotStarted)
            return kExitNotStarted;
        if (n != kExitProgrammed)
            nExit = kExitFailed;
    }
    return nExit;
}
