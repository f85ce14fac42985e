/*
 * Builds the station's metrics in Prometheus text exposition format. FoldSlotMetrics adds each
 * slot's result and board events into a CSlotMetrics (retry and NAK counters, boards by outcome, a
 * duration histogram), and FoldLineDb folds line_db events into a CLineDbState. RenderMetrics then
 * writes every family from these, the slots' CSlotState and the station's facts, each family under
 * its HELP and TYPE lines. A result's seconds are held until the following board event, which uses
 * them when it carries none of its own.
 */
#include "station/http/station_metrics.h"

#include <charconv>
#include <cmath>

#include "station/events/event_objects.h"

namespace {

using Json = nlohmann::ordered_json;

// Seeded at zero in each slot so that these outcomes have a series before any board ends; any
// other outcome gets its series when first counted.
const char* const kUsualOutcomes[] = {"programmed", "transfer-failed", "start-failed", "cancelled", "timed-out"};

long long CountField(const Json& event, const char* pszName)
{
    const auto it = event.find(pszName);
    // A missing or non-numeric count adds 0.
    return it != event.end() && it->is_number() ? it->get<long long>() : 0;
}

// A sample value: the shortest text that reads back as the same double.
std::string Number(double d)
{
    // Infinities and NaN take Prometheus's spellings; to_chars gives the shortest round-trip text,
    // so 5.0 is written "5" and 0.25 stays "0.25".
    if (std::isinf(d))
        return d > 0 ? "+Inf" : "-Inf";
    if (std::isnan(d))
        return "NaN";
    char sz[64];
    const auto [pEnd, ec] = std::to_chars(sz, sz + sizeof sz, d);
    // A conversion failure is written as NaN.
    return ec == std::errc() ? std::string(sz, pEnd) : std::string("NaN");
}

void Header(std::string& strOut, const char* pszName, const char* pszType, const char* pszHelp)
{
    // Each family's HELP and TYPE lines are written once, before its samples.
    strOut += std::string("# HELP ") + pszName + " " + pszHelp + "\n";
    strOut += std::string("# TYPE ") + pszName + " " + pszType + "\n";
}

std::string Label(const char* pszName, const std::string& strValue)
{
    return std::string(pszName) + "=\"" + EscapeLabelValue(strValue) + "\"";
}

// Every series of a slot carries its label and its port: a named slot's port is seen too.
std::string SlotLabels(const CSlotState& slot)
{
    // An unnamed slot gives its label as its port too.
    return Label("slot", slot.strSlot) + "," + Label("port", slot.strPort.empty() ? slot.strSlot : slot.strPort);
}

}  // namespace

// Upper bounds in seconds; a board falls in the first bucket whose bound it does not exceed, and
// above 1800 it falls in the overflow bucket at index 10, so vecBucketBoards needs 11 entries.
const std::vector<double> kBoardSecondsBuckets = {5, 10, 20, 30, 60, 120, 300, 600, 1200, 1800};

CSlotMetrics::CSlotMetrics()
{
    for (const char* pszOutcome : kUsualOutcomes)
        mapBoards[pszOutcome] = 0;
}

void FoldSlotMetrics(CSlotMetrics& metrics, const nlohmann::ordered_json& event)
{
    const std::string strType = EventType(event);
    if (strType == "result") {
        // Retries and NAKs add up over every board; seconds holds only the last result, -1 when
        // the result had none.
        metrics.llRetries += CountField(event, "retries");
        metrics.llNaks += CountField(event, "naks");
        const auto it = event.find("seconds");
        metrics.dResultSeconds = it != event.end() && it->is_number() ? it->get<double>() : -1;
    } else if (strType == "board") {
        const auto itOutcome = event.find("outcome");
        // A board without a string outcome is counted under "undecided".
        ++metrics.mapBoards[itOutcome != event.end() && itOutcome->is_string() ? itOutcome->get<std::string>() : "undecided"];
        const auto itSeconds = event.find("seconds");
        const double dSeconds = itSeconds != event.end() && itSeconds->is_number() ? itSeconds->get<double>()
                                                                                    : metrics.dResultSeconds;
        // Cleared so that a later board with no time of its own and no result of its own does not
        // reuse this one.
        metrics.dResultSeconds = -1;
        // A negative time means none is known: such a board is left out of the buckets, the sum
        // and the count.
        if (dSeconds >= 0) {
            std::size_t i = 0;
            // For 45 seconds the loop passes 5, 10, 20 and 30 and stops at 60, index 4; exactly 20
            // stops at 20, index 2.
            while (i < kBoardSecondsBuckets.size() && dSeconds > kBoardSecondsBuckets[i])
                ++i;
            ++metrics.vecBucketBoards[i];
            metrics.dSecondsSum += dSeconds;
            ++metrics.llBoardsTimed;
        }
    }
}

std::string EscapeLabelValue(const std::string& strValue)
{
    std::string strOut;
    // Backslash, double quote and newline are the characters a label value must escape; everything
    // else is copied as it is.
    for (const char c : strValue) {
        if (c == '\\')
            strOut += "\\\\";
        else if (c == '"')
            strOut += "\\\"";
        else if (c == '\n')
            strOut += "\\n";
        else
            strOut += c;
    }
    return strOut;
}

void FoldLineDb(CLineDbState& line, const nlohmann::ordered_json& event)
{
    if (EventType(event) != "line_db")
        return;
    const auto itUp = event.find("up");
    line.bKnown = true;
    // Up only when "up" is the boolean true; a missing or non-boolean field reads as down, yet the
    // state is still known.
    line.bUp = itUp != event.end() && itUp->is_boolean() && itUp->get<bool>();
    const auto itPools = event.find("pools");
    // Pools are merged: a pool in this event overwrites its count, pools not listed keep their
    // last value, and non-integer counts are skipped.
    if (itPools != event.end() && itPools->is_object())
        for (const auto& [strPool, left] : itPools->items())
            if (left.is_number_integer())
                line.mapRemaining[strPool] = left.get<long long>();
    const auto itOutbox = event.find("outbox");
    if (itOutbox != event.end() && itOutbox->is_number_integer())
        line.mapOutbox[event.value("slot", std::string())] = itOutbox->get<long long>();
}

long long CLineDbState::Outbox() const
{
    long long ll = 0;
    // The total over every slot's latest count.
    for (const auto& [strSlot, llWaiting] : mapOutbox)
        ll += llWaiting;
    return ll;
}

std::string RenderMetrics(const CStationFacts& facts, const std::vector<CSlotRecord>& vecSlots, const CLineDbState& line)
{
    std::string strOut;
    Header(strOut, "tarnwick_boards_total", "counter", "Boards finished, by outcome.");
    for (const CSlotRecord& slot : vecSlots) {
        // One series per outcome the slot has counted, the seeded ones included.
        for (const auto& [strOutcome, llCount] : slot.metrics.mapBoards)
            strOut += "tarnwick_boards_total{" + SlotLabels(slot.state) + "," + Label("outcome", strOutcome) +
                      "} " + std::to_string(llCount) + "\n";
    }
    Header(strOut, "tarnwick_board_duration_seconds", "histogram", "Time of a board from its start to its result.");
    for (const CSlotRecord& slot : vecSlots) {
        const std::string strSlot = SlotLabels(slot.state);
        long long llCumulative = 0;
        // The buckets are cumulative, and the last pass (i equal to the bound count) is le="+Inf".
        // One board of 45 seconds gives 0 up to le="30" and 1 from le="60" on.
        for (std::size_t i = 0; i <= kBoardSecondsBuckets.size(); ++i) {
            llCumulative += slot.metrics.vecBucketBoards[i];
            const std::string strLe = i < kBoardSecondsBuckets.size() ? Number(kBoardSecondsBuckets[i]) : "+Inf";
            strOut += "tarnwick_board_duration_seconds_bucket{" + strSlot + "," + Label("le", strLe) + "} " +
                      std::to_string(llCumulative) + "\n";
        }
        strOut += "tarnwick_board_duration_seconds_sum{" + strSlot + "} " + Number(slot.metrics.dSecondsSum) + "\n";
        // The count is llBoardsTimed, not every board, so it matches the buckets and the sum.
        strOut += "tarnwick_board_duration_seconds_count{" + strSlot + "} " + std::to_string(slot.metrics.llBoardsTimed) + "\n";
    }
    Header(strOut, "tarnwick_slot_state", "gauge", "1 for the slot's current state, 0 for the others.");
    for (const CSlotRecord& slot : vecSlots) {
        for (const char* pszState : kSlotStates)
            strOut += "tarnwick_slot_state{" + SlotLabels(slot.state) + "," + Label("state", pszState) + "} " +
                      (slot.state.strState == pszState ? "1" : "0") + "\n";
    }
    Header(strOut, "tarnwick_slot_progress_ratio", "gauge", "Share of the image sent in the board under way, 0 to 1.");
    // nPercent 50 is written as 0.5.
    for (const CSlotRecord& slot : vecSlots)
        strOut += "tarnwick_slot_progress_ratio{" + SlotLabels(slot.state) + "} " +
                  Number(slot.state.nPercent / 100.0) + "\n";
    Header(strOut, "tarnwick_xmodem_retries_total", "counter", "XMODEM blocks sent again.");
    for (const CSlotRecord& slot : vecSlots)
        strOut += "tarnwick_xmodem_retries_total{" + SlotLabels(slot.state) + "} " +
                  std::to_string(slot.metrics.llRetries) + "\n";
    Header(strOut, "tarnwick_xmodem_naks_total", "counter", "XMODEM NAKs received from the device.");
    for (const CSlotRecord& slot : vecSlots)
        strOut += "tarnwick_xmodem_naks_total{" + SlotLabels(slot.state) + "} " +
                  std::to_string(slot.metrics.llNaks) + "\n";
    Header(strOut, "tarnwick_station_info", "gauge", "The station's version, host and image; always 1.");
    strOut += "tarnwick_station_info{" + Label("version", facts.strVersion) + "," + Label("host", facts.strHost) + "," +
              Label("firmware_sha256", facts.strSha256) + "} 1\n";
    Header(strOut, "tarnwick_station_start_time_seconds", "gauge", "When the station started, in seconds since 1970.");
    strOut += "tarnwick_station_start_time_seconds " + Number(facts.dStartedUnixSeconds) + "\n";
    // The line database's families appear only once a line_db event has been seen.
    if (line.bKnown) {
        Header(strOut, "tarnwick_line_db_up", "gauge", "1 when the line's database answered the station's last call.");
        strOut += std::string("tarnwick_line_db_up ") + (line.bUp ? "1" : "0") + "\n";
        Header(strOut, "tarnwick_pool_remaining", "gauge", "Values still available in a pool of the line's database.");
        for (const auto& [strPool, llLeft] : line.mapRemaining)
            strOut += "tarnwick_pool_remaining{" + Label("pool", strPool) + "} " + std::to_string(llLeft) + "\n";
        Header(strOut, "tarnwick_outbox_records", "gauge",
               "Records waiting in the station's outbox (every slot's) for the line's database.");
        strOut += "tarnwick_outbox_records " + std::to_string(line.Outbox()) + "\n";
    }
    return strOut;
}
