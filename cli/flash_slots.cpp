#include "cli/flash_slots.h"

#include <nlohmann/json.hpp>

#include "cli/flash_result.h"

std::vector<std::string> SlotArgs(const std::vector<std::string>& vecArgs, const std::string& strPort)
{
    std::vector<std::string> vecOut;
    bool bOptionsEnded = false;
    for (std::size_t i = 0; i < vecArgs.size(); ++i) {
        const std::string& strArg = vecArgs[i];
        if (!bOptionsEnded && strArg == "--") {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && (strArg == "--port" || strArg == "--http")) {
            ++i;  // and its value
            continue;
        } else if (!bOptionsEnded && (strArg.rfind("--port=", 0) == 0 || strArg.rfind("--http=", 0) == 0)) {
            continue;
        }
        vecOut.push_back(strArg);
    }
    // Before any "--", where an option is still an option.
    vecOut.insert(vecOut.begin(), {"--port", strPort});
    return vecOut;
}

void SlotEvent(const std::string& strSlot, const std::string& strLine, CStationEvents* pEvents)
{
    if (!pEvents)
        return;
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine, nullptr, false);
    if (object.is_object()) {
        object["slot"] = strSlot;
        pEvents->OnEvent(object);
    }
}

std::string SlotLine(const std::string& strSlot, const std::string& strLine, bool bJson)
{
    if (bJson) {
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine, nullptr, false);
        if (object.is_object()) {
            object["slot"] = strSlot;
            return JsonLine(object);
        }
    }
    return "[" + strSlot + "] " + strLine + "\n";
}

int SlotsExit(const std::vector<int>& vecExits)
{
    int nExit = kExitProgrammed;
    for (const int n : vecExits) {
        if (n == kExitNotStarted)
            return kExitNotStarted;
        if (n != kExitProgrammed)
            nExit = kExitFailed;
    }
    return nExit;
}
