#include "cli/flash_slots.h"

#include <nlohmann/json.hpp>

#include "cli/flash_platform.h"
#include "station/board/board_result.h"
#include "station/events/event_text.h"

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
        } else if (!bOptionsEnded && (strArg.rfind("--port=", 0) == 0 || strArg.rfind("--http=", 0) == 0 ||
                                      strArg == "--quiet" || strArg == "--json")) {
            continue;
        }
        vecOut.push_back(strArg);
    }
    // Before any "--", where an option is still an option. The child speaks JSON to its parent,
    // which renders what the user asked for and serves every slot (a child given --http would
    // take the same port).
    vecOut.insert(vecOut.begin(), {"--port", strPort, "--json"});
    return vecOut;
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

void CSlotsOutput::OnEvent(const nlohmann::ordered_json& event)
{
    if (m_eMode == FlashOutput::Json) {
        PrintUtf8(m_fpOut, JsonLine(event));
        std::fflush(m_fpOut);
        return;
    }
    const auto itSlot = event.find("slot");
    const std::string strSlot = itSlot != event.end() && itSlot->is_string() ? itSlot->get<std::string>() : std::string();
    for (const CTextLine& line : EventText(event, m_eMode == FlashOutput::Quiet)) {
        std::FILE* fp = line.eStream == TextStream::Out ? m_fpOut : m_fpErr;
        PrintUtf8(fp, "[" + strSlot + "] " + line.strText + "\n");
        std::fflush(fp);
    }
}

void PassSlotOutput(const std::string& strSlot, const std::string& strLine, CStationEvents& events)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine, nullptr, false);
    if (!object.is_object()) {
        PrintUtf8(stdout, SlotLine(strSlot, strLine, false));
        std::fflush(stdout);
        return;
    }
    object["slot"] = strSlot;
    events.OnEvent(object);
}

void PassSlotError(const std::string& strSlot, const std::string& strLine)
{
    PrintUtf8(stderr, SlotLine(strSlot, strLine, false));
    std::fflush(stderr);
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
