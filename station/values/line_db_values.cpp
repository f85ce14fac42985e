#include "station/values/line_db_values.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "linedb/line_db.h"
#include "station/image/image_hash.h"

namespace {

bool ParseU64(const std::string& strText, std::uint64_t& n)
{
    const auto parsed = std::from_chars(strText.data(), strText.data() + strText.size(), n);
    return !strText.empty() && parsed.ec == std::errc() && parsed.ptr == strText.data() + strText.size();
}

ValuesFailure FailureOf(const CLineDb& db)
{
    return db.Failure() == DbFailure::NotAnswering ? ValuesFailure::NotAnswering : ValuesFailure::Refused;
}

// The pools' names as a PostgreSQL array's text: names are letters, digits, '-', '_', '.' alone
// (ParsePoolUse), so none needs quoting; the array goes in as one parameter.
std::string NameArray(const std::vector<CPoolUse>& vecPools)
{
    std::string str = "{";
    for (std::size_t i = 0; i < vecPools.size(); ++i)
        str += (i ? "," : "") + std::string("\"") + vecPools[i].strPool + "\"";
    return str + "}";
}

}  // namespace

CLineDbValues::CLineDbValues(const std::string& strConninfo, std::string strStation, std::vector<CPoolUse> vecPools,
                             CStationEvents* pEvents)
    : m_db(std::make_unique<CLineDb>(strConninfo, "tarnwick-flash")),
      m_strStation(std::move(strStation)),
      m_vecPools(std::move(vecPools)),
      m_vecRemaining(m_vecPools.size(), -1),
      m_pEvents(pEvents)
{
}

CLineDbValues::~CLineDbValues() = default;

void CLineDbValues::Tell(bool bUp)
{
    m_bUp = bUp;
    if (!m_pEvents)
        return;
    nlohmann::ordered_json event;
    event["schema"] = 1;
    event["type"] = "line_db";
    event["up"] = bUp;
    nlohmann::ordered_json pools = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < m_vecPools.size(); ++i)
        if (m_vecRemaining[i] >= 0)
            pools[m_vecPools[i].strPool] = m_vecRemaining[i];
    event["pools"] = pools;
    m_pEvents->OnEvent(event);
}

bool CLineDbValues::Check(ValuesFailure& eFailure, std::string& strError)
{
    PgResult result;
    if (!m_db->Exec("SELECT schema_version, pool, format, remaining, secret FROM tarnwick.station_check($1::text[])",
                    {NameArray(m_vecPools)}, result, strError)) {
        eFailure = FailureOf(*m_db);
        if (eFailure == ValuesFailure::Refused)
            strError = "the line database has no tarnwick schema this station can use (run 'tarnwick-line init'; "
                       "is the station's role a member of tarnwick_station?): " + strError;
        Tell(eFailure == ValuesFailure::Refused);
        return false;
    }
    eFailure = ValuesFailure::Refused;
    const int nRows = PQntuples(result.get());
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
        if (pool.bSecret != (pool.format.eKind == SerialKind::Secret)) {
            strError = "pool " + pool.strPool + " is " + (pool.bSecret ? "secret" : "not secret") + " but of the format " +
                       pool.format.strName + (pool.bSecret ? ", not hex:N" : ", a secret pool's");
            Tell(true);
            return false;
        }
        m_vecRemaining[i] = std::stoll(PgText(result, nRow, 3));
    }
    m_bChecked = true;
    Tell(true);
    return true;
}

LineDbStart CLineDbValues::Open(std::string& strError)
{
    ValuesFailure eFailure = ValuesFailure::None;
    if (Check(eFailure, strError))
        return LineDbStart::Ready;
    return eFailure == ValuesFailure::NotAnswering ? LineDbStart::NotAnswering : LineDbStart::Refused;
}

bool CLineDbValues::Ready(ValuesFailure& eFailure, std::string& strError)
{
    return m_bChecked || Check(eFailure, strError);
}

bool CLineDbValues::FlushPending(ValuesFailure& eFailure, std::string& strError)
{
    while (!m_vecPending.empty()) {
        const CPending& pending = m_vecPending.front();
        PgResult result;
        if (!m_db->Exec("SELECT tarnwick.settle($1::uuid, $2::boolean)", {pending.strToken, pending.bUsed ? "true" : "false"},
                        result, strError)) {
            eFailure = FailureOf(*m_db);
            if (eFailure == ValuesFailure::NotAnswering)
                return false;
            // Refused: settled meanwhile by the admin (release, void); nothing left to do for it.
        }
        m_vecPending.erase(m_vecPending.begin());
    }
    return true;
}

bool CLineDbValues::Take(const std::string& strSlot, std::vector<CBoardValue>& vecValues, ValuesFailure& eFailure,
                         std::string& strError)
{
    vecValues.clear();
    if (!FlushPending(eFailure, strError)) {
        Tell(false);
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
        CFileHash digest;
        if (pool.bSecret && !Sha256Bytes(value.vecSecret, digest, strError))
            return abandon(ValuesFailure::Refused);
        value.strSecretSha256 = digest.strSha256;
        m_vecRemaining[i] = std::stoll(PgText(result, 0, 3));
        vecValues.push_back(value);
    }
    if (!m_db->Exec("COMMIT", {}, result, strError))
        return abandon(FailureOf(*m_db));
    Tell(true);
    return true;
}

bool CLineDbValues::Settle(const std::vector<CBoardValue>& vecValues, bool bUsed, std::string& strError)
{
    for (const CBoardValue& value : vecValues)
        m_vecPending.push_back({value.strToken, bUsed});
    ValuesFailure eFailure = ValuesFailure::None;
    const bool bDone = FlushPending(eFailure, strError);
    Tell(bDone);
    return bDone;
}
