/*
 * Turns a board's result and its run facts into the JSON the outputs share. ResultObject builds
 * the "result" object on top of TypedObject's schema and type. It names values through
 * OutcomeName, CheckName and PhaseName, and trims every duration with RoundedSeconds. JsonLine
 * writes any of these objects as a single line of text.
 */
#include "station/board/board_result.h"

#include <cmath>

namespace {

// PhaseName indexes this array by the RunPhase value, so its order has to follow the enum's order.
const char* const s_apszPhases[RUN_PHASE_COUNT] = {"poll", "bootloader", "prompt", "erase", "start_request",
                                                   "transfer", "end"};

nlohmann::ordered_json CheckName(CheckMode eMode)
{
    switch (eMode) {
    case CheckMode::Crc16: return "crc16";
    case CheckMode::Checksum: return "checksum";
    case CheckMode::Unknown: break;
    }
    // Unknown, and any value the switch does not list, gives null for "check".
    return nullptr;
}

}  // namespace

const char* PhaseName(RunPhase ePhase)
{
    return s_apszPhases[static_cast<int>(ePhase)];
}

// 1.23456 s is 1234.56 ms, which rounds to 1235, so the result is 1.235.
double RoundedSeconds(std::chrono::steady_clock::duration d)
{
    // Milliseconds are all a reader can use; fewer digits keep the log readable.
    return std::round(std::chrono::duration<double>(d).count() * 1000.0) / 1000.0;
}

const char* OutcomeName(const CBoardResult& result)
{
    // A run stopped by --timeout reports "timed-out" whatever outcome its facts hold.
    if (result.bTimedOut)
        return "timed-out";
    switch (result.facts.eOutcome) {
    case RunOutcome::Programmed: return "programmed";
    case RunOutcome::TransferFailed: return "transfer-failed";
    case RunOutcome::StartFailed: return "start-failed";
    case RunOutcome::Cancelled: return "cancelled";
    case RunOutcome::Undecided: break;
    }
    return "undecided";
}

nlohmann::ordered_json TypedObject(const char* pszType)
{
    return nlohmann::ordered_json {{"schema", kJsonSchema}, {"type", pszType}};
}

nlohmann::ordered_json ResultObject(const CBoardResult& result)
{
    const CRunFacts& facts = result.facts;
    nlohmann::ordered_json object = TypedObject("result");
    object["outcome"] = OutcomeName(result);
    object["exit"] = result.nExit;
    object["text"] = result.strText;
    if (!result.strDetail.empty())
        object["detail"] = result.strDetail;
    object["bytes"] = result.llImageBytes;
    object["sha256"] = result.strSha256.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(result.strSha256);
    object["check"] = CheckName(facts.eCheckMode);
    object["blocks"] = facts.lBlocksAcked;
    object["blocks_sent"] = facts.lBlocksSent;
    object["retries"] = facts.nRetries;
    object["timeouts"] = facts.nTimeouts;
    object["naks"] = facts.nNaks;
    object["seconds"] = RoundedSeconds(result.tEnd - result.tStart);
    // Each phase the run entered: a finished one's duration, the one it ended in until the end.
    nlohmann::ordered_json phases = nlohmann::ordered_json::object();
    for (int i = 0; i < RUN_PHASE_COUNT; ++i) {
        const CPhaseTimes& phase = facts.aPhases[i];
        if (phase.tStart)
            phases[PhaseName(static_cast<RunPhase>(i))] =
                RoundedSeconds(phase.tEnd.value_or(result.tEnd) - *phase.tStart);
    }
    object["phases"] = phases;
    return object;
}

std::string JsonLine(const nlohmann::ordered_json& object)
{
    // dump(-1) writes no indentation, and ensure_ascii false keeps UTF-8 as it is. The replace
    // handler puts U+FFFD in place of invalid UTF-8 bytes where the library would otherwise throw.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
