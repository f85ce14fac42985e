#include "cli/flash_slots.h"

#include <set>

#include <nlohmann/json.hpp>

#include "cli/flash_platform.h"
#include "station/board/board_result.h"
#include "station/events/event_text.h"

std::vector<std::string> SlotArgs(const std::vector<std::string>& vecArgs, const std::string& strPort)
{
    // Which options the parent keeps to itself; which take a value, and where, is the option
    // table's to say.
    static const std::set<std::string> s_setParentOnly = {"--port", "--http", "--quiet", "--json"};
    std::vector<std::string> vecOut;
    bool bOptionsEnded = false;
    for (std::size_t i = 0; i < vecArgs.size(); ++i) {
        const std::string& strArg = vecArgs[i];
        if (bOptionsEnded || strArg == "--") {
            bOptionsEnded = true;
            vecOut.push_back(strArg);
            continue;
        }
        const CFlashArgOption option = FlashArgOption(strArg);
        const std::size_t nArgs = option.bValueNext && i + 1 < vecArgs.size() ? 2 : 1;
        if (option.strName.empty() || !s_setParentOnly.count(option.strName))
            vecOut.insert(vecOut.end(), vecArgs.begin() + static_cast<std::ptrdiff_t>(i),
                          vecArgs.begin() + static_cast<std::ptrdiff_t>(i + nArgs));
        i += nArgs - 1;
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
