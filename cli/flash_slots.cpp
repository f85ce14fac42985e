#include "cli/flash_slots.h"

#include <set>

#include <nlohmann/json.hpp>

#include "cli/flash_board.h"
#include "cli/flash_platform.h"
#include "station/board/board_result.h"
#include "station/events/event_text.h"

std::vector<std::string> SlotArgs(const std::vector<std::string>& vecArgs, const std::string& strPort,
                                  const std::string& strOutbox)
{
    // Which options the parent keeps to itself; which take a value, and where, is the option
    // table's to say.
    static const std::set<std::string> s_setParentOnly = {"--port", "--http", "--quiet", "--json", "--outbox"};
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
    // Each slot's outbox is its own: one process to a file.
    if (!strOutbox.empty())
        vecOut.insert(vecOut.begin() + 3, {"--outbox", strOutbox});
    return vecOut;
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

void PrintSlotText(TextStream eStream, const std::string& strText)
{
    std::FILE* fp = eStream == TextStream::Out ? stdout : stderr;
    PrintUtf8(fp, strText);
    std::fflush(fp);
}

void PassSlotOutput(const std::string& strSlot, const std::string& strLine, CStationEvents& events)
{
    PassSlotOutput(strSlot, strLine, events, PrintSlotText);
}

int RunSlots(const std::vector<std::string>& vecGiven, const CFlashOptions& options, CStationEvents& events)
{
    std::string strProgram;
    std::vector<std::string> vecArgs;
    std::string strError;
    if (!SlotProgram(vecGiven, strProgram, vecArgs, strError)) {
        std::fprintf(stderr, "tarnwick-flash: %s\n", strError.c_str());
        return kExitNotStarted;
    }
    std::vector<CSlotChild> vecChildren;
    for (const std::string& strPort : options.vecPorts)
        vecChildren.push_back({SlotLabel(strPort),
                               SlotArgs(vecArgs, strPort,
                                        options.strLineDb.empty() ? std::string()
                                                                  : SlotOutboxPath(OutboxPath(options), SlotLabel(strPort)))});
    CSystemClock clock;
    return SuperviseSlots(strProgram, vecChildren, clock, events, PrintSlotText);
}
