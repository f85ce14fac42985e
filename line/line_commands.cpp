/*
 * Runs the line tool's admin commands against the tarnwick schema in PostgreSQL. RunLineCommand
 * wraps the options, database and output streams in a CContext and dispatches on the command.
 * Every command except init first checks the schema version with NeedSchema, then runs its SQL
 * through CLineDb. Results go to fpOut as text or one JSON object per line, and errors go to fpErr
 * with exit 0 (done), 1 (refused) or 2 (not started). New pools are checked for overlap and
 * written in a single transaction under a table lock.
 */
#include "line/line_commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <regex>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "line/secret_list.h"
#include "station/values/board_values.h"
#include "station/serial/serial_format.h"
#include "station/serial/serial_numbers.h"

namespace {

using Json = nlohmann::ordered_json;

// Exit codes: kDone on success; kRefused when the server or the stored data refuses (overlap,
// unknown pool, wrong state); kNotStarted for bad input, a missing or different schema, or a
// database that cannot be reached.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kNotStarted = 2;

// The most values a range pool holds: each is a row, written when the pool is added.
constexpr std::uint64_t kMaxRangeValues = std::uint64_t(1) << 24;

// Passed by const reference to every command. Fail prints "tarnwick-line: why" to fpErr and
// returns the given code, so call sites can return its result directly.
struct CContext {
    const CLineOptions& options;
    CLineDb& db;
    std::FILE* fpOut;
    std::FILE* fpErr;

    int Fail(int nExit, const std::string& strWhy) const
    {
        std::fprintf(fpErr, "tarnwick-line: %s\n", strWhy.c_str());
        return nExit;
    }
    // A failed statement: not reached is 2, refused by the server 1.
    int DbFail(const std::string& strWhy) const
    {
        // A refused statement gives exit 1 with the server's message alone; any other failure
        // gives 2, prefixed with "line database not answering".
        return Fail(db.Failure() == DbFailure::Refused ? kRefused : kNotStarted,
                    (db.Failure() == DbFailure::Refused ? "" : "line database not answering: ") + strWhy);
    }
    bool Exec(const std::string& strSql, const std::vector<PgParam>& vecParams, PgResult& result, std::string& strError) const
    {
        return db.Exec(strSql, vecParams, result, strError);
    }
    // The result and error are thrown away because the caller already reports the first failure;
    // it is skipped when there is no connection to roll back.
    void Rollback() const
    {
        PgResult result;
        std::string strIgnored;
        if (db.Connected())
            db.Exec("ROLLBACK", {}, result, strIgnored);
    }
};

// from_chars leaves n untouched when parsing fails, so text that does not start with a digit gives
// 0, and trailing non-digits are ignored.
std::uint64_t ToU64(const std::string& strText)
{
    std::uint64_t n = 0;
    std::from_chars(strText.data(), strText.data() + strText.size(), n);
    return n;
}

// The schema's version: 0 when there is no schema yet. False when it cannot be read.
bool SchemaVersion(const CContext& c, int& nVersion, std::string& strError)
{
    PgResult result;
    nVersion = 0;
    // to_regclass gives NULL when the table does not exist, so the test prints as "f" and the
    // function returns true with version 0.
    if (!c.Exec("SELECT to_regclass('tarnwick.meta') IS NOT NULL", {}, result, strError))
        return false;
    if (PgText(result, 0, 0) != "t")
        return true;
    // coalesce turns an empty meta table into 0, which is treated the same as having no schema.
    if (!c.Exec("SELECT coalesce(max(schema_version), 0) FROM tarnwick.meta", {}, result, strError))
        return false;
    nVersion = std::stoi(PgText(result, 0, 0));
    return true;
}

bool NeedSchema(const CContext& c, int& nExit)
{
    int nVersion = 0;
    std::string strError;
    if (!SchemaVersion(c, nVersion, strError)) {
        nExit = c.DbFail(strError);
        return false;
    }
    // Only an exact match passes; both older and newer schemas are refused here, and only init
    // changes the schema.
    if (nVersion != kLineSchemaVersion) {
        nExit = c.Fail(kNotStarted, nVersion == 0 ? std::string("the database has no tarnwick schema (run 'tarnwick-line init')")
                                                  : "the database's schema is version " + std::to_string(nVersion) +
                                                        ", this program knows version " +
                                                        std::to_string(kLineSchemaVersion));
        return false;
    }
    return true;
}

int Init(const CContext& c)
{
    int nVersion = 0;
    std::string strError;
    if (!SchemaVersion(c, nVersion, strError))
        return c.DbFail(strError);
    // Only a newer schema is refused. Equal or older versions run the script, and an equal version
    // is reported as "in place".
    if (nVersion > kLineSchemaVersion)
        return c.Fail(kNotStarted, "the database's schema is version " + std::to_string(nVersion) +
                                       ", newer than this program's " + std::to_string(kLineSchemaVersion) +
                                       ": left as it is (upgrade tarnwick-line)");
    if (!c.db.ExecScript(LineSchemaSql(), strError))
        return c.DbFail(strError);
    // Version 0 prints "created", a lower version "upgraded", and the current one "in place".
    std::fprintf(c.fpOut, "schema version %d %s\n", kLineSchemaVersion, nVersion == 0 ? "created" : nVersion < kLineSchemaVersion ? "upgraded" : "in place");
    return kDone;
}

// The pool's format, from the command line; and its name, one a station can give as --pool.
bool FormatOf(const CContext& c, CSerialFormat& format, int& nExit)
{
    std::string strError;
    CPoolUse pool;
    // The name is checked with the station's POOL@N parser by appending a dummy "@0". Requiring
    // the parsed name to equal the given one rejects any name the parser would read differently,
    // so a station can name the pool back with --pool.
    if (!ParsePoolUse(c.options.strPool + "@0", pool, strError) || pool.strPool != c.options.strPool) {
        nExit = c.Fail(kNotStarted, "invalid pool name '" + c.options.strPool +
                                        "' (letters, digits, '-', '_' and '.', at most 64)");
        return false;
    }
    if (!ParsePoolFormat(c.options.strFormat, format, strError)) {
        nExit = c.Fail(kNotStarted, strError);
        return false;
    }
    // The secret file and the secret format must come together: each without the other is refused,
    // in either direction.
    const bool bSecret = !c.options.strSecret.empty();
    if (format.eKind == SerialKind::Secret && !bSecret) {
        nExit = c.Fail(kNotStarted, "format " + format.strName + " is a secret pool's alone: pool import " +
                                        c.options.strPool + " --format " + format.strName + " --secret FILE");
        return false;
    }
    if (bSecret && format.eKind != SerialKind::Secret) {
        nExit = c.Fail(kNotStarted, "--secret takes the format hex:N (N bytes a value, N from 1 to " +
                                        std::to_string(kMaxSecretBytes) + "), not " + format.strName);
        return false;
    }
    return true;
}

// A new pool's values, checked against every pool of the same format, then written: one
// transaction under a lock that keeps two admins from adding overlapping pools at once.
int AddPool(const CContext& c, const CSerialFormat& format, const char* pszKind, const std::vector<std::uint64_t>& vecValues,
            std::uint64_t nFirst, std::uint64_t nLast)
{
    std::string strError;
    PgResult result;
    std::vector<std::string> vecTexts;
    for (const std::uint64_t nValue : vecValues)
        vecTexts.push_back(std::to_string(nValue));
    const std::string strArray = PgArray(vecTexts);
    // A range is signalled by an empty value list. PoolImport refuses empty files, so an empty
    // list never reaches here as a list pool.
    const bool bRange = vecValues.empty();
    // -1 marks a database failure, for which DbFail chooses between 1 and 2; any other code passes
    // through. Every path rolls back first, which also releases the lock.
    auto fail = [&](int nExit, const std::string& strWhy) {
        c.Rollback();
        return nExit == -1 ? c.DbFail(strWhy) : c.Fail(nExit, strWhy);
    };
    // SHARE ROW EXCLUSIVE conflicts with itself, so a second pool addition waits at this lock
    // until the first commits, and its overlap check then sees the committed values.
    if (!c.Exec("BEGIN", {}, result, strError) ||
        !c.Exec("LOCK TABLE tarnwick.pools IN SHARE ROW EXCLUSIVE MODE", {}, result, strError))
        return fail(-1, strError);
    // A range clashes with any stored value between FIRST and LAST, and a list with any equal
    // value; both only within the same format. ORDER BY with LIMIT 1 reports the lowest clashing
    // value.
    const std::string strOverlap =
        bRange ? "SELECT p.name, v.value FROM tarnwick.pool_values v JOIN tarnwick.pools p ON p.id = v.pool_id "
                 "WHERE p.format = $1 AND v.value BETWEEN $2::numeric AND $3::numeric ORDER BY v.value LIMIT 1"
               : "SELECT p.name, v.value FROM tarnwick.pool_values v JOIN tarnwick.pools p ON p.id = v.pool_id "
                 "WHERE p.format = $1 AND v.value = ANY ($2::numeric[]) ORDER BY v.value LIMIT 1";
    const std::vector<PgParam> vecOverlap = bRange ? std::vector<PgParam> {format.strName, std::to_string(nFirst), std::to_string(nLast)}
                                                   : std::vector<PgParam> {format.strName, strArray};
    if (!c.Exec(strOverlap, vecOverlap, result, strError))
        return fail(-1, strError);
    if (PQntuples(result.get()) > 0)
        return fail(kRefused, "pool " + c.options.strPool + " would overlap pool " + PgText(result, 0, 0) + " (" +
                                  format.strName + "): both hold " + SerialText(format, ToU64(PgText(result, 0, 1))));
    // Range pools store FIRST and LAST, and list pools store NULL in both columns. An insert error
    // is reported with the pool's name in front.
    if (!c.Exec("INSERT INTO tarnwick.pools (name, format, kind, first_value, last_value) "
                "VALUES ($1, $2, $3, $4::numeric, $5::numeric) RETURNING id",
                {c.options.strPool, format.strName, std::string(pszKind), bRange ? PgParam(std::to_string(nFirst)) : PgParam(),
                 bRange ? PgParam(std::to_string(nLast)) : PgParam()},
                result, strError))
        return fail(-1, "pool " + c.options.strPool + ": " + strError);
    const std::string strId = PgText(result, 0, 0);
    // For a range, generate_series runs from 0 to LAST-FIRST inclusive: 100-102 gives g = 0, 1, 2,
    // values 100 to 102 and seq 0 to 2. For a list, WITH ORDINALITY counts from 1, so seq =
    // ordinality - 1 keeps the file's order from 0.
    const bool bFilled =
        bRange ? c.Exec("INSERT INTO tarnwick.pool_values (pool_id, value, seq) "
                        "SELECT $1::integer, $2::numeric + g, g FROM generate_series(0::bigint, $3::bigint) g",
                        {strId, std::to_string(nFirst), std::to_string(nLast - nFirst)}, result, strError)
               : c.Exec("INSERT INTO tarnwick.pool_values (pool_id, value, seq) "
                        "SELECT $1::integer, u.value, u.seq - 1 FROM unnest($2::numeric[]) WITH ORDINALITY AS u(value, seq)",
                        {strId, strArray}, result, strError);
    if (!bFilled || !c.Exec("COMMIT", {}, result, strError))
        return fail(-1, strError);
    // The range count is LAST-FIRST+1, which PoolAdd has already bounded by kMaxRangeValues.
    const std::size_t nCount = bRange ? static_cast<std::size_t>(nLast - nFirst + 1) : vecValues.size();
    std::fprintf(c.fpOut, "pool %s: %zu values (%s)\n", c.options.strPool.c_str(), nCount, format.strName.c_str());
    return kDone;
}

int PoolAdd(const CContext& c)
{
    int nExit = kDone;
    CSerialFormat format;
    if (!FormatOf(c, format, nExit) || !NeedSchema(c, nExit))
        return nExit;
    const std::string& strRange = c.options.strRange;
    // Exactly one '-' is allowed: "10-20" splits into "10" and "20", and "10-20-30" is refused by
    // the second find. A value whose text itself contains '-' therefore cannot appear in --range.
    const std::size_t nDash = strRange.find('-');
    std::uint64_t nFirst = 0;
    std::uint64_t nLast = 0;
    std::string strError;
    if (nDash == std::string::npos || strRange.find('-', nDash + 1) != std::string::npos ||
        !ParseSerialValue(strRange.substr(0, nDash), format, nFirst, strError) ||
        !ParseSerialValue(strRange.substr(nDash + 1), format, nLast, strError))
        return c.Fail(kNotStarted, "invalid --range '" + strRange + "' (FIRST-LAST in the format " + format.strName +
                                       (strError.empty() ? "" : ": " + strError) + ")");
    if (nLast < nFirst)
        return c.Fail(kNotStarted, "invalid --range '" + strRange + "': LAST comes before FIRST");
    // The bound is on LAST-FIRST: 0-16777215 holds 16777216 values and passes, while 0-16777216 is
    // refused.
    if (nLast - nFirst >= kMaxRangeValues)
        return c.Fail(kNotStarted, "--range '" + strRange + "' holds more than " + std::to_string(kMaxRangeValues) +
                                       " values: add it as several pools");
    return AddPool(c, format, "range", {}, nFirst, nLast);
}

// A secret pool: its values' bytes into secret_values, their indexes (1, 2, ...) into
// pool_values. A value in another secret pool too is refused, as an overlap is, by its digest:
// the same key in two boards is what this prevents. The values go to the server as one
// parameter, and a server that logs statements (log_statement, log_min_duration_statement) or
// failed ones logs their parameters too: turned off for this session first, as far as the
// admin's role may (the first for anyone, the second for a superuser; docs say what else).
int AddSecretPool(const CContext& c, const CSerialFormat& format, const std::vector<std::string>& vecHex)
{
    std::string strError;
    PgResult result;
    // These run before BEGIN so they last for the session. A SET refused for lack of privilege is
    // passed over; only a database that is not answering stops the command.
    for (const char* pszQuiet : {"SET log_parameter_max_length_on_error = 0", "SET log_parameter_max_length = 0"})
        if (!c.Exec(pszQuiet, {}, result, strError) && c.db.Failure() == DbFailure::NotAnswering)
            return c.DbFail(strError);
    const std::string strArray = PgArray(vecHex);
    auto fail = [&](int nExit, const std::string& strWhy) {
        c.Rollback();
        return nExit == -1 ? c.DbFail(strWhy) : c.Fail(nExit, strWhy);
    };
    if (!c.Exec("BEGIN", {}, result, strError) ||
        !c.Exec("LOCK TABLE tarnwick.pools IN SHARE ROW EXCLUSIVE MODE", {}, result, strError))
        return fail(-1, strError);
    // Each new value's bytes are hashed and compared with the stored digests of every secret pool.
    // The first clash in the file's order is reported; s.value is its index in the other pool.
    if (!c.Exec("SELECT p.name, s.value, u.seq FROM unnest($1::text[]) WITH ORDINALITY AS u(hex, seq) "
                "JOIN tarnwick.secret_values s ON s.sha256 = sha256(decode(u.hex, 'hex')) "
                "JOIN tarnwick.pools p ON p.id = s.pool_id ORDER BY u.seq LIMIT 1",
                {strArray}, result, strError))
        return fail(-1, strError);
    if (PQntuples(result.get()) > 0)
        return fail(kRefused, "pool " + c.options.strPool + " would share a value with pool " + PgText(result, 0, 0) +
                                  ": its #" + PgText(result, 0, 2) + " is #" + PgText(result, 0, 1) + " there");
    if (!c.Exec("INSERT INTO tarnwick.pools (name, format, kind, secret) VALUES ($1, $2, 'list', true) RETURNING id",
                {c.options.strPool, format.strName}, result, strError))
        return fail(-1, "pool " + c.options.strPool + ": " + strError);
    const std::string strId = PgText(result, 0, 0);
    // pool_values gets indexes 1 to N with seq 0 to N-1, and secret_values gets the bytes under
    // the same index through ordinality from 1, so index k in both tables is the file's k-th
    // value. The inserts and COMMIT stop at the first failure, which rolls everything back.
    if (!c.Exec("INSERT INTO tarnwick.pool_values (pool_id, value, seq) "
                "SELECT $1::integer, g, g - 1 FROM generate_series(1::bigint, $2::bigint) g",
                {strId, std::to_string(vecHex.size())}, result, strError) ||
        !c.Exec("INSERT INTO tarnwick.secret_values (pool_id, value, secret) "
                "SELECT $1::integer, u.seq, decode(u.hex, 'hex') FROM unnest($2::text[]) WITH ORDINALITY AS u(hex, seq)",
                {strId, strArray}, result, strError) ||
        !c.Exec("COMMIT", {}, result, strError))
        return fail(-1, strError);
    std::fprintf(c.fpOut, "pool %s: %zu secret values (%s)\n", c.options.strPool.c_str(), vecHex.size(),
                 format.strName.c_str());
    return kDone;
}

int PoolImport(const CContext& c)
{
    int nExit = kDone;
    CSerialFormat format;
    if (!FormatOf(c, format, nExit) || !NeedSchema(c, nExit))
        return nExit;
    if (format.eKind == SerialKind::Secret) {
        std::vector<std::string> vecHex;
        std::string strError;
        // Secret values are read from the --secret file; list values below come from strFile.
        if (!ReadSecretList(c.options.strSecret, format, vecHex, strError))
            return c.Fail(kNotStarted, strError);
        if (vecHex.empty())
            return c.Fail(kNotStarted, c.options.strSecret + ": no value in it");
        return AddSecretPool(c, format, vecHex);
    }
    std::vector<std::uint64_t> vecValues;
    std::string strError;
    if (!ReadSerialList(c.options.strFile, format, vecValues, strError))
        return c.Fail(kNotStarted, strError);
    if (vecValues.empty())
        return c.Fail(kNotStarted, c.options.strFile + ": no value in it");
    return AddPool(c, format, "list", vecValues, 0, 0);
}

int Pools(const CContext& c)
{
    int nExit = kDone;
    if (!NeedSchema(c, nExit))
        return nExit;
    PgResult result;
    std::string strError;
    // The LEFT JOIN keeps pools with no value rows; their FILTER counts come out as 0.
    if (!c.Exec("SELECT p.name, p.format, p.kind, "
                "count(*) FILTER (WHERE v.state = 'available'), count(*) FILTER (WHERE v.state = 'handed_out'), "
                "count(*) FILTER (WHERE v.state = 'used'), count(*) FILTER (WHERE v.state = 'void'), p.secret "
                "FROM tarnwick.pools p LEFT JOIN tarnwick.pool_values v ON v.pool_id = p.id "
                "GROUP BY p.id ORDER BY p.name",
                {}, result, strError))
        return c.DbFail(strError);
    // Only table output gets a header; JSON output is one object per pool with "schema": 1.
    if (!c.options.bJson)
        std::fprintf(c.fpOut, "%-20s %-10s %-6s %10s %10s %10s %10s %s\n", "POOL", "FORMAT", "KIND", "AVAILABLE",
                     "HANDED-OUT", "USED", "VOID", "SECRET");
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        if (c.options.bJson) {
            Json object;
            object["schema"] = 1;
            object["pool"] = PgText(result, r, 0);
            object["format"] = PgText(result, r, 1);
            object["kind"] = PgText(result, r, 2);
            // Counts arrive from the server as text and are turned into numbers for JSON.
            object["available"] = std::stoll(PgText(result, r, 3));
            object["handed_out"] = std::stoll(PgText(result, r, 4));
            object["used"] = std::stoll(PgText(result, r, 5));
            object["void"] = std::stoll(PgText(result, r, 6));
            object["secret"] = PgText(result, r, 7) == "t";
            std::fprintf(c.fpOut, "%s\n", object.dump().c_str());
        } else {
            std::fprintf(c.fpOut, "%-20s %-10s %-6s %10s %10s %10s %10s %s\n", PgText(result, r, 0).c_str(),
                         PgText(result, r, 1).c_str(), PgText(result, r, 2).c_str(), PgText(result, r, 3).c_str(),
                         PgText(result, r, 4).c_str(), PgText(result, r, 5).c_str(), PgText(result, r, 6).c_str(),
                         PgText(result, r, 7) == "t" ? "yes" : "no");
        }
    }
    return kDone;
}

// A value's text in its pool's format as the stored number.
std::string ValueText(const std::string& strFormat, const std::string& strNumber)
{
    CSerialFormat format;
    std::string strIgnored;
    // If the stored format no longer parses, the plain stored number is shown instead.
    return ParsePoolFormat(strFormat, format, strIgnored) ? SerialText(format, ToU64(strNumber)) : strNumber;
}

int InDoubt(const CContext& c)
{
    int nExit = kDone;
    if (!NeedSchema(c, nExit))
        return nExit;
    PgResult result;
    std::string strError;
    // A secret pool's value by its index and digest: the admin matches it to a board's record.
    if (!c.Exec("SELECT p.name, p.format, v.value, v.station, v.slot, v.holder, "
                "to_char(v.handed_out_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                "encode(s.sha256, 'hex') "
                "FROM tarnwick.pool_values v JOIN tarnwick.pools p ON p.id = v.pool_id "
                "LEFT JOIN tarnwick.secret_values s ON s.pool_id = v.pool_id AND s.value = v.value "
                "WHERE v.state = 'handed_out' ORDER BY v.handed_out_at, p.name, v.value",
                {}, result, strError))
        return c.DbFail(strError);
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        const std::string strSha256 = PgText(result, r, 7);
        const std::string strValue = ValueText(PgText(result, r, 1), PgText(result, r, 2)) +
                                     (strSha256.empty() ? "" : " sha256 " + strSha256);
        if (c.options.bJson) {
            Json object;
            object["schema"] = 1;
            object["pool"] = PgText(result, r, 0);
            // A secret value is shown only by its index and digest; other values are shown in
            // their format's text.
            if (strSha256.empty()) {
                object["value"] = strValue;
            } else {
                object["secret"] = true;
                object["index"] = ToU64(PgText(result, r, 2));
                object["sha256"] = strSha256;
            }
            object["station"] = PgText(result, r, 3);
            object["slot"] = PgText(result, r, 4);
            object["role"] = PgText(result, r, 5);
            object["handed_out"] = PgText(result, r, 6);
            std::fprintf(c.fpOut, "%s\n", object.dump().c_str());
        } else {
            std::fprintf(c.fpOut, "%s %s station %s slot %s since %s\n", PgText(result, r, 0).c_str(), strValue.c_str(),
                         PgText(result, r, 3).c_str(), PgText(result, r, 4).c_str(), PgText(result, r, 6).c_str());
        }
    }
    return kDone;
}

// void and release: one value of one pool from the states it may leave to its new one.
int Change(const CContext& c, const char* pszTo, const char* pszFromStates, const char* pszWhat)
{
    int nExit = kDone;
    if (!NeedSchema(c, nExit))
        return nExit;
    PgResult result;
    std::string strError;
    if (!c.Exec("SELECT format FROM tarnwick.pools WHERE name = $1", {c.options.strPool}, result, strError))
        return c.DbFail(strError);
    if (PQntuples(result.get()) == 0)
        return c.Fail(kRefused, "no pool named " + c.options.strPool);
    CSerialFormat format;
    std::uint64_t nValue = 0;
    if (!ParsePoolFormat(PgText(result, 0, 0), format, strError))
        return c.Fail(kNotStarted, "pool " + c.options.strPool + ": " + strError);
    // A secret pool's value is named by its index, as in-doubt shows it (#17, or 17).
    const bool bSecret = format.eKind == SerialKind::Secret;
    // rfind('#', 0) == 0 tests for a leading '#', so both "#17" and "17" name index 17.
    const std::string strGiven = bSecret && c.options.strValue.rfind('#', 0) == 0 ? c.options.strValue.substr(1)
                                                                                 : c.options.strValue;
    if (!ParseSerialValue(strGiven, format, nValue, strError))
        return c.Fail(kNotStarted, "pool " + c.options.strPool + ": " +
                                       (bSecret ? "a secret pool's value is its index (#1, #2, ...): " : "") + strError);
    // target locks the row FOR UPDATE, and changed updates it only if its state is in the $4 array
    // literal. The final SELECT returns the state before the update (NULL, read as empty, when
    // there is no such value) and how many rows changed, 0 or 1.
    if (!c.Exec("WITH target AS (SELECT v.pool_id, v.value, v.state FROM tarnwick.pool_values v "
                "JOIN tarnwick.pools p ON p.id = v.pool_id WHERE p.name = $1 AND v.value = $2::numeric FOR UPDATE), "
                "changed AS (UPDATE tarnwick.pool_values v SET state = $3, token = NULL, settled_at = now() "
                "FROM target t WHERE v.pool_id = t.pool_id AND v.value = t.value AND t.state = ANY ($4::text[]) "
                "RETURNING v.value) "
                "SELECT (SELECT state FROM target), (SELECT count(*) FROM changed)",
                {c.options.strPool, std::to_string(nValue), std::string(pszTo), std::string(pszFromStates)}, result,
                strError))
        return c.DbFail(strError);
    const std::string strState = PgText(result, 0, 0);
    std::string strText = SerialText(format, nValue);
    // The digest is looked up only when the value exists, so the messages below can name a secret
    // by index and digest.
    if (bSecret && !strState.empty()) {
        PgResult digest;
        if (!c.Exec("SELECT encode(s.sha256, 'hex') FROM tarnwick.secret_values s JOIN tarnwick.pools p ON p.id = s.pool_id "
                    "WHERE p.name = $1 AND s.value = $2::numeric",
                    {c.options.strPool, std::to_string(nValue)}, digest, strError))
            return c.DbFail(strError);
        strText += " (sha256 " + PgText(digest, 0, 0) + ")";
    }
    // An empty state means no such value; a count of "0" means the value exists but is not in an
    // allowed state, and the message shows its current state.
    if (strState.empty())
        return c.Fail(kRefused, "pool " + c.options.strPool + " holds no value " + strText);
    if (PgText(result, 0, 1) == "0")
        return c.Fail(kRefused, "pool " + c.options.strPool + ": " + strText + " is " + strState + ", not " + pszWhat);
    std::fprintf(c.fpOut, "pool %s: %s is %s\n", c.options.strPool.c_str(), strText.c_str(), pszTo);
    return kDone;
}

// An ISO 8601 date, or date and time (minutes, seconds, fractions), with or without a zone.
bool IsIsoTime(const std::string& strText)
{
    // "2026-12-18" and "2026-12-18 06:00+01" match; "2026-12-18T6:00" does not, because each field
    // needs its full digits.
    static const std::regex s_time(
        R"(\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,6})?)?)?(Z|[+-]\d{2}(:?\d{2})?)?)");
    return std::regex_match(strText, s_time);
}

int Records(const CContext& c)
{
    const CLineOptions& o = c.options;
    const char* const apszOutcomes[] = {"programmed", "transfer-failed", "start-failed", "cancelled", "timed-out"};
    if (!o.strOutcome.empty() && std::find(std::begin(apszOutcomes), std::end(apszOutcomes), o.strOutcome) ==
                                     std::end(apszOutcomes))
        return c.Fail(kNotStarted, "invalid --outcome '" + o.strOutcome +
                                       "' (programmed, transfer-failed, start-failed, cancelled or timed-out)");
    // Each option name is paired with its field so the error message names the option that failed.
    for (const auto& [pszName, pstr] : {std::pair {"--since", &o.strSince}, std::pair {"--until", &o.strUntil}})
        if (!pstr->empty() && !IsIsoTime(*pstr))
            return c.Fail(kNotStarted, std::string("invalid ") + pszName + " '" + *pstr +
                                           "' (ISO 8601: 2026-12-18, 2026-12-18T06:00:00, with Z or +01:00 when not UTC)");
    // The digest filter compares text, so the given hex is lowercased before it is sent.
    std::string strSha256 = o.strSha256;
    for (char& ch : strSha256)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    int nExit = kDone;
    if (!NeedSchema(c, nExit))
        return nExit;
    PgResult result;
    std::string strError;
    // A pool's value as the records carry it: the number, in decimal, whatever the format's text.
    PgParam pool;
    PgParam value;
    // --value is POOL=VALUE with a non-empty pool name. The value is parsed in that pool's format
    // and sent as its decimal number, which is how records store it.
    if (!o.strPoolValue.empty()) {
        const std::size_t nEquals = o.strPoolValue.find('=');
        if (nEquals == std::string::npos || nEquals == 0)
            return c.Fail(kNotStarted, "invalid --value '" + o.strPoolValue + "' (POOL=VALUE)");
        pool = o.strPoolValue.substr(0, nEquals);
        if (!c.Exec("SELECT format FROM tarnwick.pools WHERE name = $1", {pool}, result, strError))
            return c.DbFail(strError);
        if (PQntuples(result.get()) == 0)
            return c.Fail(kRefused, "no pool named " + *pool);
        CSerialFormat format;
        std::uint64_t nValue = 0;
        if (!ParseSerialFormat(PgText(result, 0, 0), format, strError) ||
            !ParseSerialValue(o.strPoolValue.substr(nEquals + 1), format, nValue, strError))
            return c.Fail(kNotStarted, "--value: pool " + *pool + ": " + strError);
        value = std::to_string(nValue);
    }
    // An empty option becomes a NULL parameter, and each "$n IS NULL OR" clause then drops that
    // filter. Pool and value stay NULL together when --value is absent.
    auto given = [](const std::string& str) { return str.empty() ? PgParam() : PgParam(str); };
    // A time without a zone is UTC, whatever the server's TimeZone.
    if (!c.Exec("SET TIME ZONE 'UTC'", {}, result, strError))
        return c.DbFail(strError);
    // The $4/$5 test asks whether the record's values array contains an object with that pool and
    // that value text. Records are sorted by time, then id, and printed one per line as their raw
    // text.
    if (!c.Exec("SELECT record::text FROM tarnwick.records "
                "WHERE ($1::text IS NULL OR station_name = $1) AND ($2::text IS NULL OR slot = $2) "
                "AND ($3::text IS NULL OR outcome = $3) "
                "AND ($4::text IS NULL OR record -> 'values' @> "
                "jsonb_build_array(jsonb_build_object('pool', $4::text, 'value', $5::text))) "
                "AND ($6::text IS NULL OR sha256 = $6) AND ($7::text IS NULL OR work_order = $7) "
                "AND ($8::timestamptz IS NULL OR recorded_at >= $8) AND ($9::timestamptz IS NULL OR recorded_at < $9) "
                "ORDER BY recorded_at, id",
                {given(o.strStation), given(o.strSlot), given(o.strOutcome), pool, value, given(strSha256),
                 given(o.strWorkOrder), given(o.strSince), given(o.strUntil)},
                result, strError))
        return c.DbFail(strError);
    for (int r = 0; r < PQntuples(result.get()); ++r)
        std::fprintf(c.fpOut, "%s\n", PgText(result, r, 0).c_str());
    return kDone;
}

}  // namespace

// Void takes a value from available or handed out to void; release takes it only from handed out
// back to available. None and any unmatched command end with "no command given", exit 2.
int RunLineCommand(const CLineOptions& options, CLineDb& db, std::FILE* fpOut, std::FILE* fpErr)
{
    const CContext c {options, db, fpOut, fpErr};
    switch (options.eCommand) {
    case LineCommand::Init:
        return Init(c);
    case LineCommand::PoolAdd:
        return PoolAdd(c);
    case LineCommand::PoolImport:
        return PoolImport(c);
    case LineCommand::Pools:
        return Pools(c);
    case LineCommand::InDoubt:
        return InDoubt(c);
    case LineCommand::Void:
        return Change(c, "void", "{available,handed_out}", "available or handed out");
    case LineCommand::Release:
        return Change(c, "available", "{handed_out}", "handed out");
    case LineCommand::Records:
        return Records(c);
    case LineCommand::None:
        break;
    }
    return c.Fail(kNotStarted, "no command given");
}
