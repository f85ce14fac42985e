/*
 * Gives a station its per-board values and keeps its board records through a PostgreSQL line
 * database reached with libpq. Open runs Check, which reads the schema version and each named
 * pool's format, secrecy and count left, then empties the record outbox. Ready repeats Check until
 * one succeeds. Take flushes the outbox, then takes one value of each pool in one transaction.
 * Record appends the record and its value tokens to the outbox and tries to flush it.
 * m_vecRemaining and m_bUp, updated along the way, feed the "line_db" events that Tell sends.
 */
#include "station/values/line_db_values.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "linedb/line_db.h"
#include "station/board/board_result.h"
#include "station/image/image_hash.h"
#include "station/records/record_outbox.h"

namespace {

// Whole text only: empty text, a sign, trailing characters or a value above 2^64-1 give false;
// "42" passes, "42 " does not.
bool ParseU64(const std::string& strText, std::uint64_t& n)
{
    const auto parsed = std::from_chars(strText.data(), strText.data() + strText.size(), n);
    return !strText.empty() && parsed.ec == std::errc() && parsed.ptr == strText.data() + strText.size();
}

ValuesFailure FailureOf(const CLineDb& db)
{
    // Any failure other than the server not answering counts as a refusal, which stops the
    // station.
    return db.Failure() == DbFailure::NotAnswering ? ValuesFailure::NotAnswering : ValuesFailure::Refused;
}

// The pools' names as one array parameter.
std::string NameArray(const std::vector<CPoolUse>& vecPools)
{
    std::vector<std::string> vecNames;
    for (const CPoolUse& pool : vecPools)
        vecNames.push_back(pool.strPool);
    return PgArray(vecNames);
}

}  // namespace

// m_vecRemaining gets one entry per pool, each -1 (unknown) until Check or Take reads a count;
// Tell leaves such pools out of "pools".
CLineDbValues::CLineDbValues(const std::string& strConninfo, std::string strStation, std::vector<CPoolUse> vecPools,
                             CRecordOutbox& outbox, CStationEvents* pEvents)
    : m_db(std::make_unique<CLineDb>(strConninfo, "tarnwick-flash")),
      m_outbox(outbox),
      m_strStation(std::move(strStation)),
      m_vecPools(std::move(vecPools)),
      m_vecRemaining(m_vecPools.size(), -1),
      m_pEvents(pEvents)
{
}

CLineDbValues::~CLineDbValues() = default;

void CLineDbValues::Tell(bool bUp)
{
    // m_bUp keeps the last state told, so TellAgain and a failed Record can repeat it without a
    // call to the server.
    m_bUp = bUp;
    if (!m_pEvents)
        return;
    nlohmann::ordered_json event;
    event["schema"] = kJsonSchema;
    event["type"] = "line_db";
    event["up"] = bUp;
    nlohmann::ordered_json pools = nlohmann::ordered_json::object();
    // Only pools whose count is known are listed: {"serial": 120} once known, {} before the first
    // Check.
    for (std::size_t i = 0; i < m_vecPools.size(); ++i)
        if (m_vecRemaining[i] >= 0)
            pools[m_vecPools[i].strPool] = m_vecRemaining[i];
    event["pools"] = pools;
    event["outbox"] = m_outbox.Size();
    m_pEvents->OnEvent(event);
}

bool CLineDbValues::Check(ValuesFailure& eFailure, std::string& strError)
{
    PgResult result;
    if (!m_db->Exec("SELECT schema_version, pool, format, remaining, secret FROM tarnwick.station_check($1::text[])",
                    {NameArray(m_vecPools)}, result, strError)) {
        eFailure = FailureOf(*m_db);
        // A refusal means the server answered, so the state told is up; only a server not
        // answering is told as down.
        if (eFailure == ValuesFailure::Refused)
            strError = "the line database has no tarnwick schema this station can use (run 'tarnwick-line init'; "
                       "is the station's role a member of tarnwick_station?): " + strError;
        Tell(eFailure == ValuesFailure::Refused);
        return false;
    }
    // From here the server has answered, so every failure below is a refusal.
    eFailure = ValuesFailure::Refused;
    const int nRows = PQntuples(result.get());
    // The version is read from the first row; with no rows it is empty, shown as "unknown", and
    // refused.
    const std::string strVersion = nRows > 0 ? PgText(result, 0, 0) : std::string();
    if (strVersion != std::to_string(kLineSchemaVersion)) {
        strError = "the line database's schema is version " + (strVersion.empty() ? "unknown" : strVersion) +
                   ", this station reads version " + std::to_string(kLineSchemaVersion) +
                   " (upgrade the station, or the database with 'tarnwick-line init')";
        Tell(true);
        return false;
    }
    for (std::size_t i = 0; i < m_vecPools.size(); ++i) {
        CPoolUse& pool = m_vecPools[i];
        int nRow = -1;
        // Looks for the row whose pool column matches this pool's name; a pool with no row refuses
        // the station.
        for (int r = 0; r < nRows; ++r)
            if (PgText(result, r, 1) == pool.strPool)
                nRow = r;
        if (nRow < 0) {
            strError = "the line database has no pool named " + pool.strPool + " ('tarnwick-line pools' lists them)";
            Tell(true);
            return false;
        }
        if (!ParsePoolFormat(PgText(result, nRow, 2), pool.format, strError)) {
            strError = "pool " + pool.strPool + ": " + strError;
            Tell(true);
            return false;
        }
        // A key's bytes come from the pool, a number's from its format: never one for the other.
        pool.bSecret = PgText(result, nRow, 4) == "t";
        // "t" is libpq's text form of a true boolean.
        if (pool.bSecret != (pool.format.eKind == SerialKind::Secret)) {
            strError = "pool " + pool.strPool + " is " + (pool.bSecret ? "secret" : "not secret") + " but of the format " +
                       pool.format.strName + (pool.bSecret ? ", not hex:N" : ", a secret pool's");
            Tell(true);
            return false;
        }
        m_vecRemaining[i] = std::stoll(PgText(result, nRow, 3));
    }
    // Set only when every pool has been found and checked, so Ready goes to the server until one
    // Check succeeds, then never again.
    m_bChecked = true;
    Tell(true);
    return true;
}

LineDbStart CLineDbValues::Open(std::string& strError)
{
    ValuesFailure eFailure = ValuesFailure::None;
    // A station restarted with records waiting sends them before its first board.
    if (Check(eFailure, strError) && FlushOutbox(eFailure, strError))
        return LineDbStart::Ready;
    return eFailure == ValuesFailure::NotAnswering ? LineDbStart::NotAnswering : LineDbStart::Refused;
}

bool CLineDbValues::Ready(ValuesFailure& eFailure, std::string& strError)
{
    return m_bChecked || Check(eFailure, strError);
}

bool CLineDbValues::FlushOutbox(ValuesFailure& eFailure, std::string& strError)
{
    while (m_outbox.Size() > 0) {
        const COutboxEntry& entry = m_outbox.Entries().front();
        // The entry's tokens as one uuid[] parameter; an entry of a board refused before its
        // hand-out has none.
        const std::string strTokens = PgArray(entry.vecTokens);
        PgResult result;
        // One statement, one transaction: the record in and its values settled, or neither.
        if (!m_db->Exec("SELECT tarnwick.add_record($1::jsonb, $2::uuid[], $3::boolean)",
                        {entry.record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), strTokens,
                         entry.bUsed ? "true" : "false"},
                        result, strError)) {
            eFailure = FailureOf(*m_db);
            // Kept either way: a record refused is not thrown away, and the station says why.
            if (eFailure == ValuesFailure::Refused)
                strError = "the line database refused the oldest record of the outbox " + m_outbox.Path() + ": " + strError;
            // The entry stays at the front, so the next flush resends it first and no later record
            // passes it.
            return false;
        }
        if (!m_outbox.RemoveFirst(strError)) {
            // Committed but still in the file: sent again later, the server keeps it once.
            eFailure = ValuesFailure::Refused;
            return false;
        }
    }
    return true;
}

bool CLineDbValues::Take(const std::string& strSlot, std::vector<CBoardValue>& vecValues, ValuesFailure& eFailure,
                         std::string& strError)
{
    vecValues.clear();
    // Earlier boards' records and settles reach the server before any new value is taken.
    if (!FlushOutbox(eFailure, strError)) {
        Tell(eFailure != ValuesFailure::NotAnswering);
        return false;
    }
    PgResult result;
    // All the board's values or none: one transaction, committed before the board is flashed.
    auto abandon = [&](ValuesFailure eWhy) {
        eFailure = eWhy;
        std::string strIgnored;
        if (m_db->Connected())
            m_db->Exec("ROLLBACK", {}, result, strIgnored);
        vecValues.clear();
        Tell(eWhy != ValuesFailure::NotAnswering);
        return false;
    };
    if (!m_db->Exec("BEGIN", {}, result, strError))
        return abandon(FailureOf(*m_db));
    for (std::size_t i = 0; i < m_vecPools.size(); ++i) {
        const CPoolUse& pool = m_vecPools[i];
        // A secret as hex digits, whatever the server's bytea_output.
        if (!m_db->Exec("SELECT value, format, token, remaining, encode(secret, 'hex') FROM tarnwick.hand_out($1, $2, $3)",
                        {pool.strPool, m_strStation, strSlot}, result, strError))
            return abandon(FailureOf(*m_db));
        // No row means the pool is empty; the count is set to 0 so the event told shows it.
        if (PQntuples(result.get()) == 0) {
            strError = "pool " + pool.strPool + " has no value left";
            m_vecRemaining[i] = 0;
            return abandon(ValuesFailure::Empty);
        }
        CBoardValue value;
        value.strPool = pool.strPool;
        value.nOffset = pool.nOffset;
        value.format = pool.format;
        value.strToken = PgText(result, 0, 2);
        // The row must name the format Check found, and its value must parse as a whole number no
        // greater than SerialMax for that format; otherwise the pool has changed under the
        // station.
        if (PgText(result, 0, 1) != pool.format.strName || !ParseU64(PgText(result, 0, 0), value.nValue) ||
            value.nValue > SerialMax(pool.format)) {
            strError = "pool " + pool.strPool + " changed its format, or handed out " + PgText(result, 0, 0) +
                       ", which " + pool.format.strName + " does not hold";
            return abandon(ValuesFailure::Refused);
        }
        value.bSecret = pool.bSecret;
        if (pool.bSecret && !ParseSecretValue(PgText(result, 0, 4), pool.format, value.vecSecret, strError)) {
            strError = "pool " + pool.strPool + " handed out value #" + PgText(result, 0, 0) + " whose secret is " + strError;
            return abandon(ValuesFailure::Refused);
        }
        // For a pool that is not secret, digest stays default, so strSecretSha256 is left empty.
        CFileHash digest;
        if (pool.bSecret && !Sha256Bytes(value.vecSecret, digest, strError))
            return abandon(ValuesFailure::Refused);
        value.strSecretSha256 = digest.strSha256;
        // Counts left are taken from each hand-out, so events follow the server without another
        // check.
        m_vecRemaining[i] = std::stoll(PgText(result, 0, 3));
        vecValues.push_back(value);
    }
    // Only after COMMIT are the values handed out; if COMMIT fails, abandon clears vecValues, so
    // the caller never holds values the server does not.
    if (!m_db->Exec("COMMIT", {}, result, strError))
        return abandon(FailureOf(*m_db));
    Tell(true);
    return true;
}

void CLineDbValues::IdentifyRecord(nlohmann::ordered_json& record)
{
    record["record_id"] = NewRecordId();
}

bool CLineDbValues::Record(const nlohmann::ordered_json& record, const std::vector<CBoardValue>& vecValues, bool bUsed,
                           std::string& strError)
{
    // Only the tokens go to the outbox, so no secret bytes are kept on the disk.
    COutboxEntry entry;
    entry.record = record;
    for (const CBoardValue& value : vecValues)
        entry.vecTokens.push_back(value.strToken);
    entry.bUsed = bUsed;
    // False only here: the record could not be kept on the disk; the state told is the last one
    // known.
    if (!m_outbox.Append(entry, strError)) {
        Tell(m_bUp);
        return false;
    }
    ValuesFailure eFailure = ValuesFailure::None;
    std::string strIgnored;
    // Not sent now: it waits in the outbox, sent before the next hand-out or with the next record.
    const bool bSent = FlushOutbox(eFailure, strIgnored);
    // A flush failure is not returned: the entry stays in the outbox and is sent before the next
    // hand-out. Up is told when the flush worked or the server refused, down only when it did not
    // answer.
    Tell(bSent || eFailure != ValuesFailure::NotAnswering);
    return true;
}

std::string NewRecordId()
{
    // 16 random bytes; if neither OpenSSL nor /dev/urandom gives them, the process stops rather
    // than return an id built from unset bytes.
    unsigned char a[16];
    if (RAND_bytes(a, sizeof a) != 1) {
        // No random bytes from OpenSSL (its pool not seeded): the system's own, which never fails.
        std::FILE* fp = std::fopen("/dev/urandom", "rb");
        const bool bRead = fp && std::fread(a, 1, sizeof a, fp) == sizeof a;
        if (fp)
            std::fclose(fp);
        if (!bRead)
            std::abort();
    }
    a[6] = static_cast<unsigned char>((a[6] & 0x0f) | 0x40);  // version 4: random
    a[8] = static_cast<unsigned char>((a[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    // 32 hex digits, 4 hyphens and the closing NUL: 37 characters.
    char sz[37];
    std::snprintf(sz, sizeof sz, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", a[0], a[1],
                  a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
    return sz;
}
