#pragma once
// The --log record of a board: one JSON object, written before the board is reported, and
// carried by the board's event.
//
// Threads: any; reads the adapter's records from the system when the board's device has one.

#include <string>

#include <nlohmann/json.hpp>

#include "station/board/board_result.h"

// Where a board is: the port as the record names it (as given, or the adapter's port found for
// usb:SERIAL or at:LOCATION), the device it stands for now (empty while such an adapter is not
// found), and the slot's name when it was given one (--port NAME=PORT).
struct CBoardTarget {
    std::string strPort;
    std::string strDevice;
    std::string strSlot {};
};

// The firmware image as records and the station's status name it: made absolute (against the
// working directory) and normal; as given when that cannot be done.
std::string FirmwarePath(const std::string& strFirmware);

// The result object's fields and "time" (strTime), "host" (strHost), "version", "board" (in a
// station, nBoard > 0), "slot" (when the target's slot has a name), "port", "device", "adapter"
// (with "location"), "firmware" (FirmwarePath), "bootloader_sha256", "sent_sha256"
// (the bytes sent, the board's number in them; null when none were) and "serial" (the board's
// number, null without one).
nlohmann::ordered_json BoardRecord(const CBoardTarget& target, const std::string& strFirmware, const CBoardResult& result,
                                   int nBoard, const std::string& strTime, const std::string& strHost);

// Who and what for a board was flashed, as a line's traceability asks: the station's name (the
// host name unless the line gave another), the work order and the operator (empty: not given).
struct CBoardTrace {
    std::string strStationName;
    std::string strWorkOrder;
    std::string strOperator;
};

// Adds "station_name" to a record, and "work_order" and "operator" where they were given.
void AddBoardTrace(nlohmann::ordered_json& record, const CBoardTrace& trace);
