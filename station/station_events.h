#pragma once
// station/station_events.h
#include <nlohmann/json.hpp>

class CStationEvents {
public:
    virtual ~CStationEvents() = default;
    // Every event of the station, in order, on the station's main thread.
    virtual void OnEvent(const nlohmann::ordered_json& event) = 0;
};
