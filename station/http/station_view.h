#pragma once
// What the station shows over HTTP: its facts, each slot's state folded from its events, a
// bounded history of the events for the page's live feed, and the metrics. The station publishes
// (OnEvent), the HTTP server's thread reads; every call may come from any thread.
//
// Events are numbered from 1 in the order they came. The history keeps the last nHistory of them:
// a reader that fell further behind is told so (EventsAfter returns false) and starts again from
// the status.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "station/events/station_events.h"
#include "station/http/station_metrics.h"

class CStationView : public CStationEvents {
public:
    // Events held for readers that reconnect, unless told otherwise.
    static constexpr std::size_t kHistory = 1024;

    struct CEvent {
        std::uint64_t nId = 0;
        std::string strData;  // the event object as one line of JSON, "slot" included
    };

    // vecSlots: the slots' labels (each its name, else its --port as given), in order; each starts
    // "waiting". vecPorts: their ports as given, in the same order, where a slot's name is not
    // its port (missing or empty: the label).
    CStationView(CStationFacts facts, const std::vector<std::string>& vecSlots, std::size_t nHistory = kHistory,
                 const std::vector<std::string>& vecPorts = {});

    // An event of the station; one without "slot" belongs to the only slot (a single-slot station).
    // The listener, if any, is called once it is recorded, on this thread.
    void OnEvent(const nlohmann::ordered_json& event) override;

    // Called after each event, under the view's lock: it must neither block (the station's main
    // thread calls it) nor call the view; it only wakes the readers. Once SetListener returns, the
    // listener set before is no longer called.
    void SetListener(std::function<void()> fnListener);

    // {"schema":2,"type":"station",host,version,firmware,sha256,started,slots:[...]}
    std::string StatusJson() const;
    std::string MetricsText() const;

    // The id of the newest event; 0 before the first.
    std::uint64_t LastId() const;
    // The events after nAfterId, oldest first, into vecOut (replacing its contents). False when
    // they are no longer all held (the reader must fetch the status again) or nAfterId is beyond
    // the newest (ids of an earlier run of the station).
    bool EventsAfter(std::uint64_t nAfterId, std::vector<CEvent>& vecOut) const;

private:
    CStationFacts m_facts;
    const std::size_t m_nHistory;
    std::function<void()> m_fnListener;

    mutable std::mutex m_mutex;
    std::vector<CSlotRecord> m_vecSlots;
    CLineDbState m_lineDb;
    std::deque<CEvent> m_dequeHistory;
    std::uint64_t m_nLastId = 0;
};
