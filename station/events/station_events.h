#pragma once
// The station's events: each one a JSON object as `tarnwick-flash --json` prints it
// ({"schema":2,"type":...}); the outputs, the log and any view are sinks of them.

#include <nlohmann/json.hpp>

// station/events/station_events.h
class CStationEvents {
public:
    virtual ~CStationEvents() = default;
    // Every event of the station, in order, on the station's main thread.
    virtual void OnEvent(const nlohmann::ordered_json& event) = 0;
};
