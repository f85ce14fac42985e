// One station's hand-outs and settles against the line database, timed: what --line-db adds to
// each board. Prints one JSON line: {"take_ms":[...],"settle_ms":[...]}.
// Usage: tarnwick-line-latency CONNINFO POOL COUNT SLOT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "station/values/line_db_values.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: tarnwick-line-latency CONNINFO POOL COUNT SLOT\n");
        return 2;
    }
    CPoolUse pool;
    pool.strPool = argv[2];
    CLineDbValues values(argv[1], "bench", {pool}, nullptr);
    std::string strError;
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
        if (!values.Settle(vecValues, i % 4 != 3, strError)) {
            std::fprintf(stderr, "tarnwick-line-latency: %s\n", strError.c_str());
            return 1;
        }
        const auto t2 = std::chrono::steady_clock::now();
        take.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        settle.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::printf("%s\n", nlohmann::json {{"take_ms", take}, {"settle_ms", settle}}.dump().c_str());
    return 0;
}
