/*
 * Keeps the station's view under one mutex. OnEvent folds each event into the state and metrics of
 * the slot it names and into the line database, then adds it as one JSON line to a bounded history
 * whose ids start at 1. StatusJson and MetricsText take their data under the lock and build the
 * text after releasing it; StatusJson builds each slot's object before releasing. LastId and
 * EventsAfter let a reader take up the live feed again from the last id it saw.
 */
#include "station/http/station_view.h"

#include <utility>

#include "station/board/board_result.h"

namespace {

using Json = nlohmann::ordered_json;

std::string JsonText(const Json& object)
{
    // Compact and on one line (indent -1). Invalid UTF-8 inside a string is replaced instead of
    // throwing, so one bad byte in an event cannot abort the fold or the status.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// A history of 0 would drop each event as soon as it was stored, so it is raised to 1.
CStationView::CStationView(CStationFacts facts, const std::vector<std::string>& vecSlots, std::size_t nHistory,
                           const std::vector<std::string>& vecPorts)
    : m_facts(std::move(facts)), m_nHistory(nHistory == 0 ? 1 : nHistory)
{
    for (std::size_t i = 0; i < vecSlots.size(); ++i) {
        CSlotRecord slot;
        slot.state.strSlot = vecSlots[i];
        // The port comes from vecPorts when there is a non-empty entry, else from the label. For
        // example, slots {"A","B"} with ports {"/dev/ttyUSB0"} give the ports /dev/ttyUSB0 and B.
        slot.state.strPort = i < vecPorts.size() && !vecPorts[i].empty() ? vecPorts[i] : vecSlots[i];
        m_vecSlots.push_back(std::move(slot));
    }
}

void CStationView::SetListener(std::function<void()> fnListener)
{
    std::lock_guard lock(m_mutex);
    m_fnListener = std::move(fnListener);
}

void CStationView::OnEvent(const nlohmann::ordered_json& event)
{
    if (!event.is_object())
        return;
    std::lock_guard lock(m_mutex);
    {
        // Copied so that a missing "slot" can be filled in for a single-slot station without
        // changing the caller's event.
        Json object = event;
        const auto itSlot = object.find("slot");
        if ((itSlot == object.end() || !itSlot->is_string()) && m_vecSlots.size() == 1)
            object["slot"] = m_vecSlots.front().state.strSlot;
        const auto itName = object.find("slot");
        if (itName != object.end() && itName->is_string()) {
            // Every slot with that name is folded. A name that matches no slot still reaches the
            // line database and the history.
            for (CSlotRecord& slot : m_vecSlots) {
                if (slot.state.strSlot == *itName) {
                    FoldSlotEvent(slot.state, object);
                    FoldSlotMetrics(slot.metrics, object);
                }
            }
        }
        FoldLineDb(m_lineDb, object);
        // Ids go 1, 2, 3 and so on, and the oldest are dropped past m_nHistory. With 1024 held,
        // after event 1500 the front is id 477.
        m_dequeHistory.push_back({++m_nLastId, JsonText(object)});
        while (m_dequeHistory.size() > m_nHistory)
            m_dequeHistory.pop_front();
    }
    // The lock taken before the inner block is still held here, so the listener runs under it and
    // must not call back into the view.
    if (m_fnListener)
        m_fnListener();
}

std::string CStationView::StatusJson() const
{
    Json status = Json::object();
    status["schema"] = kJsonSchema;
    status["type"] = "station";
    status["host"] = m_facts.strHost;
    status["station_name"] = m_facts.trace.strStationName;
    // An empty work order, operator or hash is written as JSON null, not as an empty string.
    status["work_order"] = m_facts.trace.strWorkOrder.empty() ? Json(nullptr) : Json(m_facts.trace.strWorkOrder);
    status["operator"] = m_facts.trace.strOperator.empty() ? Json(nullptr) : Json(m_facts.trace.strOperator);
    status["version"] = m_facts.strVersion;
    status["firmware"] = m_facts.strFirmware;
    status["sha256"] = m_facts.strSha256.empty() ? Json(nullptr) : Json(m_facts.strSha256);
    status["started"] = m_facts.strStarted;
    Json slots = Json::array();
    CLineDbState lineDb;
    {
        std::lock_guard lock(m_mutex);
        for (const CSlotRecord& slot : m_vecSlots)
            slots.push_back(SlotObject(slot.state));
        lineDb = m_lineDb;
    }
    status["slots"] = std::move(slots);
    // line_db appears only after some slot has reported it.
    if (lineDb.bKnown) {
        Json line = Json::object();
        line["up"] = lineDb.bUp;
        line["pools"] = lineDb.mapRemaining;
        line["outbox"] = lineDb.Outbox();
        status["line_db"] = std::move(line);
    }
    return JsonText(status);
}

std::string CStationView::MetricsText() const
{
    std::vector<CSlotRecord> vecSlots;
    CLineDbState lineDb;
    {
        std::lock_guard lock(m_mutex);
        // The slots and line database are copied under the lock, and the text is rendered after it
        // is released.
        vecSlots = m_vecSlots;
        lineDb = m_lineDb;
    }
    return RenderMetrics(m_facts, vecSlots, lineDb);
}

std::uint64_t CStationView::LastId() const
{
    std::lock_guard lock(m_mutex);
    return m_nLastId;
}

bool CStationView::EventsAfter(std::uint64_t nAfterId, std::vector<CEvent>& vecOut) const
{
    vecOut.clear();
    std::lock_guard lock(m_mutex);
    if (nAfterId > m_nLastId)
        return false;
    if (nAfterId == m_nLastId)
        return true;
    // The first event wanted is nAfterId + 1: it must still be held.
    if (m_dequeHistory.empty() || m_dequeHistory.front().nId > nAfterId + 1)
        return false;
    // The start is the offset from the oldest id held. With ids 477 to 1500 held and nAfterId
    // 1000, the copy starts at index 524, which is id 1001.
    for (auto it = m_dequeHistory.begin() + static_cast<std::ptrdiff_t>(nAfterId + 1 - m_dequeHistory.front().nId);
         it != m_dequeHistory.end(); ++it)
        vecOut.push_back(*it);
    return true;
}
