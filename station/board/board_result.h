#pragma once
// The result of one board as JSON, built from the run's facts: the object --json prints last and
// the fields a --log record starts from. Every object carries "schema": a change that breaks a
// reader raises kJsonSchema.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/run_facts.h"

// 2: a step's status line names its phase as the records do ("start_request", not "download"),
// and the result has no "detail_shown".
constexpr int kJsonSchema = 2;

// Exit statuses, shared by the single run and the station.
constexpr int kExitProgrammed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNotStarted = 2;
constexpr int kExitTimedOut = 3;

// The start of a result's detail when the board's --log record could not be written.
constexpr const char* kRecordNotWritten = "record not written: ";

// How one board ended, as the run's facts and the front end's own knowledge say.
struct CBoardResult {
    CRunFacts facts;
    bool bTimedOut = false;    // cancelled by --timeout, not by the operator
    int nExit = kExitFailed;
    std::string strText;       // the box's text, or "Cancelled"
    std::string strDetail;     // the system's reason, where there is one
    std::string strSha256;     // of the firmware image, as hashed before the run
    long long llImageBytes = 0;
    std::string strSentSha256; // of the bytes sent: the image with the board's number; empty: none made
    // The board's number ({"value","text","bytes","offset","format","kept"}), null without one.
    nlohmann::ordered_json serial;
    // The values of the line's pools ([{"pool","value","text","bytes","offset","format","kept"}]),
    // null without --pool.
    nlohmann::ordered_json values;
    // Refused for a passing reason (the line's database not answering): the same board is tried
    // again once the station has waited a little, without leaving its fixture.
    bool bRetry = false;
    std::chrono::steady_clock::time_point tStart {};
    std::chrono::steady_clock::time_point tEnd {};
};

// "programmed", "transfer-failed", "start-failed", "cancelled", "timed-out"; "undecided" for a
// run that never got going.
const char* OutcomeName(const CBoardResult& result);

// {"schema":2,"type":"result","outcome":...,"exit":...,"text":...,"bytes":...,"sha256":...,
//  "check":...,"blocks":...,"retries":...,"timeouts":...,"naks":...,"seconds":...,"phases":{...}}
nlohmann::ordered_json ResultObject(const CBoardResult& result);

// A phase's name, the one vocabulary of the records' "phases", the status lines' and the
// station's "phase": "poll", "bootloader", "prompt", "erase", "start_request", "transfer", "end".
const char* PhaseName(RunPhase ePhase);

// A time of the output in seconds, to the millisecond.
double RoundedSeconds(std::chrono::steady_clock::duration d);

// Any other object of the output: {"schema":2,"type":strType}.
nlohmann::ordered_json TypedObject(const char* pszType);

// One line of JSON, UTF-8 kept as it is and invalid bytes replaced, ending in "\n".
std::string JsonLine(const nlohmann::ordered_json& object);
