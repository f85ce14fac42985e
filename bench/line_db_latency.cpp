// One station's hand-outs and records (each with its values' settle, through an outbox of its own)
// against the line database, timed: what --line-db adds to each board. Prints one JSON line:
// {"take_ms":[...],"settle_ms":[...]} (settle_ms: the record kept on the disk and sent).
// Usage: tarnwick-line-latency CONNINFO POOL COUNT SLOT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/records/record_outbox.h"
#include "station/values/line_db_values.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: tarnwick-line-latency CONNINFO POOL COUNT SLOT\n");
        return 2;
    }
    CPoolUse pool;
    pool.strPool = argv[2];
    const std::filesystem::path pathOutbox = std::filesystem::temp_directory_path() /
                                             ("tarnwick-line-latency-" + std::string(argv[4]) + ".outbox");
    CRecordOutbox outbox;
    std::string strError;
    std::string strNote;
    if (!outbox.Open(pathOutbox.string(), strError, strNote)) {
        std::fprintf(stderr, "tarnwick-line-latency: %s\n", strError.c_str());
        return 2;
    }
    CLineDbValues values(argv[1], "bench", {pool}, outbox, nullptr);
    if (values.Open(strError) != LineDbStart::Ready) {
        std::fprintf(stderr, "tarnwick-line-latency: %s\n", strError.c_str());
        return 2;
    }
    const int nCount = std::atoi(argv[3]);
    nlohmann::json take = nlohmann::json::array();
    nlohmann::json settle = nlohmann::json::array();
    for (int i = 0; i < nCount; ++i) {
        std::vector<CBoardValue> vecValues;
        ValuesFailure eFailure = ValuesFailure::None;
        const auto t0 = std::chrono::steady_clock::now();
        if (!values.Take(argv[4], vecValues, eFailure, strError)) {
            std::fprintf(stderr, "tarnwick-line-latency: %s\n", strError.c_str());
            return 1;
        }
        const auto t1 = std::chrono::steady_clock::now();
        // Every fourth board fails: its value goes back, as on a line.
        nlohmann::ordered_json record = {{"outcome", i % 4 != 3 ? "programmed" : "transfer-failed"},
                                         {"station_name", "bench"}, {"slot", argv[4]},
                                         {"time", "2026-01-01T00:00:00.000Z"}};
        values.IdentifyRecord(record);
        if (!values.Record(record, vecValues, i % 4 != 3, strError) || outbox.Size() != 0) {
            std::fprintf(stderr, "tarnwick-line-latency: %s\n", strError.c_str());
            return 1;
        }
        const auto t2 = std::chrono::steady_clock::now();
        take.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        settle.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::filesystem::remove(pathOutbox);
    std::printf("%s\n", nlohmann::json {{"take_ms", take}, {"settle_ms", settle}}.dump().c_str());
    return 0;
}
