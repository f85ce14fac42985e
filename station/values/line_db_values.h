#pragma once
// A station's values from the line's database (--line-db CONNINFO, --pool NAME@OFFSET): the
// hand-out and settle functions of the tarnwick schema (linedb/schema.sql) through libpq, and the
// database's state told as "line_db" events ({"type":"line_db","up":...,"pools":{NAME: left}})
// for the page and /metrics, with "outbox": the records waiting. Every board's record goes through
// the outbox (station/records/record_outbox.h) to tarnwick.add_record. Linux only.
//
// Time-outs: every call is bounded by the client's time-out (linedb/line_db.h); a server not
// answering refuses the board, and the station tries again.
//
// Threads: the station's main thread; events go to the sink given, on that thread.

#include <memory>
#include <string>
#include <vector>

#include "station/values/board_values.h"
#include "station/events/station_events.h"

class CLineDb;
class CRecordOutbox;

// The state of a line database a station found at its start.
enum class LineDbStart { Ready, NotAnswering, Refused };

class CLineDbValues : public CBoardValues {
public:
    // strStation: the station's name on the server (this computer's). vecPools: every --pool,
    // their formats not yet known (none: the station only records its boards there). outbox:
    // opened, the caller's, outliving this.
    CLineDbValues(const std::string& strConninfo, std::string strStation, std::vector<CPoolUse> vecPools,
                  CRecordOutbox& outbox, CStationEvents* pEvents);
    ~CLineDbValues() override;

    // Checks the server once at the start and sends what the outbox holds: Ready, NotAnswering
    // (the station starts and checks again at its first board), or Refused with strError
    // (another schema version, an unknown pool, a pool of a format not known, a login refused, a
    // record of the outbox refused: the station must not start).
    LineDbStart Open(std::string& strError);

    // Tells the state last found again (a sink added after Open).
    void TellAgain() { Tell(m_bUp); }

    bool Ready(ValuesFailure& eFailure, std::string& strError) override;
    const std::vector<CPoolUse>& Pools() const override { return m_vecPools; }
    bool Take(const std::string& strSlot, std::vector<CBoardValue>& vecValues, ValuesFailure& eFailure,
              std::string& strError) override;
    void IdentifyRecord(nlohmann::ordered_json& record) override;
    bool Record(const nlohmann::ordered_json& record, const std::vector<CBoardValue>& vecValues, bool bUsed,
                std::string& strError) override;

private:
    bool Check(ValuesFailure& eFailure, std::string& strError);
    // The outbox's entries to the server, oldest first, each removed once committed. False with
    // eFailure and strError at the first that is not (the rest wait behind it).
    bool FlushOutbox(ValuesFailure& eFailure, std::string& strError);
    void Tell(bool bUp);

    std::unique_ptr<CLineDb> m_db;
    CRecordOutbox& m_outbox;
    std::string m_strStation;
    std::vector<CPoolUse> m_vecPools;
    std::vector<long long> m_vecRemaining;  // per pool, -1 unknown
    CStationEvents* m_pEvents;
    bool m_bChecked = false;
    bool m_bUp = false;
};

// A new record id: a random (version 4) UUID, from OpenSSL's generator.
std::string NewRecordId();
