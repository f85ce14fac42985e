/*
 * Wraps one libpq connection for tarnwick-line. CheckConninfo refuses a password in the connection
 * string or in PGPASSWORD. Connect opens the connection non-blocking, adding keepalive and timeout
 * defaults, and WaitSocket bounds every wait by m_timeout. Exec and ExecScript send SQL, and
 * Finish flushes it, reads the results, keeps the last one, and records a failure in m_eFailure as
 * NotAnswering or Refused. Exec and ExecScript call Connect first, so after a failure drops
 * m_conn, the next call opens a new connection. PgArray, PgText and LineSchemaSql build array
 * parameters, read fields and return the schema script.
 */
#include "linedb/line_db.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

// LineSchemaSql copies exactly g_lineSchema_size bytes from here, so the data need not end in a
// null byte.
extern const unsigned char g_lineSchema[];
extern const unsigned long long g_lineSchema_size;

namespace {

// libpq's messages end in a line feed, some in two lines: one line, for a status line or record.
std::string OneLine(const char* psz)
{
    // A null message becomes empty; "a\nb\n" becomes "a b".
    std::string str = psz ? psz : "";
    while (!str.empty() && (str.back() == '\n' || str.back() == ' '))
        str.pop_back();
    for (char& c : str)
        if (c == '\n')
            c = ' ';
    return str;
}

// Appended to both password refusals in CheckConninfo.
const char* const kPasswordHint =
    "keep it in the password file (~/.pgpass, or the file PGPASSFILE names) or reach the database through the "
    "service file (~/.pg_service.conf, or the file PGSERVICEFILE names); for the systemd unit, hand the password "
    "file in with LoadCredential= and point PGPASSFILE at it";

}  // namespace

// Checks only the string's own keywords and PGPASSWORD; an empty string passes and leaves the
// choice to libpq's environment at connect time.
bool CheckConninfo(const std::string& strConninfo, std::string& strError)
{
    char* pszError = nullptr;
    PQconninfoOption* pOptions = PQconninfoParse(strConninfo.c_str(), &pszError);
    if (!pOptions) {
        strError = "invalid connection string: " + OneLine(pszError ? pszError : "out of memory");
        PQfreemem(pszError);
        return false;
    }
    bool bPassword = false;
    // libpq ends the option array with an entry whose keyword is null.
    for (PQconninfoOption* p = pOptions; p->keyword; ++p)
        if (std::string(p->keyword) == "password" && p->val && *p->val)
            bPassword = true;
    PQconninfoFree(pOptions);
    if (bPassword) {
        strError = std::string("the connection string holds a password, which ps and the logs would show: ") +
                   kPasswordHint;
        return false;
    }
    // Set but empty counts as not set.
    const char* pszEnv = std::getenv("PGPASSWORD");
    if (pszEnv && *pszEnv) {
        strError = std::string("PGPASSWORD is set, which ps shows: unset it and ") + kPasswordHint;
        return false;
    }
    return true;
}

// Only stores its arguments; the first Connect, or the first Exec, opens the connection.
CLineDb::CLineDb(std::string strConninfo, std::string strApplication, std::chrono::milliseconds timeout)
    : m_strConninfo(std::move(strConninfo)), m_strApplication(std::move(strApplication)), m_timeout(timeout)
{
}

CLineDb::~CLineDb() = default;

// Dropping m_conn closes the connection; the next Exec or ExecScript opens a new one.
void CLineDb::Disconnect()
{
    m_conn.reset();
}

// Returns true once the socket is ready, or false on an invalid socket, a passed deadline or a
// poll error other than EINTR. Each pass recomputes the time left, so EINTR retries never extend
// the deadline; under 1 ms left counts as 0 and fails.
bool CLineDb::WaitSocket(bool bWrite, std::chrono::steady_clock::time_point tDeadline)
{
    const int nSocket = PQsocket(m_conn.get());
    if (nSocket < 0)
        return false;
    for (;;) {
        const auto tLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now());
        if (tLeft.count() <= 0)
            return false;
        // revents is not checked: an error or hangup also ends the wait, and the libpq call after
        // it reports the fault.
        pollfd fd {nSocket, static_cast<short>(bWrite ? POLLOUT : POLLIN), 0};
        const int n = poll(&fd, 1, static_cast<int>(tLeft.count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool CLineDb::Connect(std::string& strError)
{
    if (m_conn)
        return true;
    // Any failure counts as NotAnswering unless it is shown below to be a refusal.
    m_eFailure = DbFailure::NotAnswering;
    char* pszError = nullptr;
    PQconninfoOption* pOptions = PQconninfoParse(m_strConninfo.c_str(), &pszError);
    if (!pOptions) {
        strError = "invalid connection string: " + OneLine(pszError ? pszError : "out of memory");
        PQfreemem(pszError);
        m_eFailure = DbFailure::Refused;
        return false;
    }
    // Holds only the keywords the connection string sets to a non-empty value.
    std::map<std::string, std::string> mapSet;
    for (PQconninfoOption* p = pOptions; p->keyword; ++p)
        if (p->val && *p->val)
            mapSet[p->keyword] = p->val;
    PQconninfoFree(pOptions);
    // Bounds of our own where the connection string sets none: no call waits without end.
    const long long llSeconds = std::max<long long>(1, m_timeout.count() / 1000);
    const std::pair<const char*, std::string> aDefaults[] = {
        {"connect_timeout", std::to_string(llSeconds)},
        {"keepalives", "1"},
        {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", std::to_string(m_timeout.count() * 2)},
        {"application_name", m_strApplication},
    };
    // emplace leaves keys the string already set untouched, so its own values win.
    for (const auto& [pszKey, strValue] : aDefaults)
        mapSet.emplace(pszKey, strValue);
    // Appended to any options the string gives: "-c search_path=x" becomes "-c search_path=x -c
    // statement_timeout=600000".
    mapSet["options"] = (mapSet.count("options") ? mapSet["options"] + " " : std::string()) +
                        "-c statement_timeout=" + std::to_string(m_timeout.count());
    std::vector<const char*> vecKeys;
    std::vector<const char*> vecValues;
    // The pointers point into mapSet, which lives past PQconnectStartParams.
    for (const auto& [strKey, strValue] : mapSet) {
        vecKeys.push_back(strKey.c_str());
        vecValues.push_back(strValue.c_str());
    }
    vecKeys.push_back(nullptr);
    vecValues.push_back(nullptr);
    // expand_dbname is 0: the map already holds the parsed keywords, so dbname is not parsed again
    // as a connection string.
    PgConn conn(PQconnectStartParams(vecKeys.data(), vecValues.data(), 0));
    if (!conn) {
        strError = "out of memory";
        return false;
    }
    m_conn = std::move(conn);
    const auto tDeadline = std::chrono::steady_clock::now() + m_timeout;
    // libpq's connect polling starts by waiting for the socket to be writable.
    PostgresPollingStatusType ePoll = PGRES_POLLING_WRITING;
    while (PQstatus(m_conn.get()) != CONNECTION_BAD && ePoll != PGRES_POLLING_OK && ePoll != PGRES_POLLING_FAILED) {
        if (!WaitSocket(ePoll == PGRES_POLLING_WRITING, tDeadline)) {
            // The seconds text is cut to four characters: 5000 ms gives "5.000000", shown as
            // "5.00".
            strError = "no answer within " + std::to_string(m_timeout.count() / 1000.0).substr(0, 4) + " s";
            m_conn.reset();
            return false;
        }
        ePoll = PQconnectPoll(m_conn.get());
    }
    // Decided from the message text: a server that answered and refused marks Refused; anything
    // else stays NotAnswering.
    if (PQstatus(m_conn.get()) != CONNECTION_OK) {
        strError = OneLine(PQerrorMessage(m_conn.get()));
        // A server that answered and said no (a login refused, no such database) is no passing fault.
        if (strError.find("authentication failed") != std::string::npos || strError.find("password") != std::string::npos ||
            strError.find("does not exist") != std::string::npos ||
            strError.find("no pg_hba.conf entry") != std::string::npos ||
            strError.find("certificate") != std::string::npos)
            m_eFailure = DbFailure::Refused;
        m_conn.reset();
        return false;
    }
    // Non-blocking mode lets Finish flush and read under its own deadline instead of blocking in
    // libpq.
    if (PQsetnonblocking(m_conn.get(), 1) != 0) {
        strError = OneLine(PQerrorMessage(m_conn.get()));
        m_conn.reset();
        return false;
    }
    m_eFailure = DbFailure::None;
    return true;
}

// Every parameter goes as text with its type left to the server; an empty PgParam goes as SQL
// NULL. Results come back as text.
bool CLineDb::Exec(const std::string& strSql, const std::vector<PgParam>& vecParams, PgResult& result,
                   std::string& strError)
{
    if (!Connect(strError))
        return false;
    m_eFailure = DbFailure::NotAnswering;
    std::vector<const char*> vecValues;
    for (const PgParam& param : vecParams)
        vecValues.push_back(param ? param->c_str() : nullptr);
    if (!PQsendQueryParams(m_conn.get(), strSql.c_str(), static_cast<int>(vecValues.size()), nullptr, vecValues.data(),
                           nullptr, nullptr, 0)) {
        strError = OneLine(PQerrorMessage(m_conn.get()));
        // A send failure drops the connection, so the next call reconnects.
        m_conn.reset();
        return false;
    }
    return Finish(result, strError);
}

// The simple query protocol allows several statements in one string; a failing statement ends the
// script, and its error is the last result, which Finish judges.
bool CLineDb::ExecScript(const std::string& strScript, std::string& strError)
{
    if (!Connect(strError))
        return false;
    m_eFailure = DbFailure::NotAnswering;
    if (!PQsendQuery(m_conn.get(), strScript.c_str())) {
        strError = OneLine(PQerrorMessage(m_conn.get()));
        m_conn.reset();
        return false;
    }
    PgResult result;
    return Finish(result, strError);
}

// One deadline covers both sending and reading, so the whole exchange takes at most m_timeout.
bool CLineDb::Finish(PgResult& result, std::string& strError)
{
    const auto tDeadline = std::chrono::steady_clock::now() + m_timeout;
    auto fail = [&](const std::string& strWhy) {
        strError = strWhy;
        m_conn.reset();
        return false;
    };
    for (;;) {
        // PQflush returns 0 once all data is sent, 1 while data remains and -1 on failure.
        const int nFlush = PQflush(m_conn.get());
        if (nFlush < 0)
            return fail(OneLine(PQerrorMessage(m_conn.get())));
        if (nFlush == 0)
            break;
        if (!WaitSocket(true, tDeadline))
            return fail("no answer within " + std::to_string(m_timeout.count() / 1000.0).substr(0, 4) + " s");
        // Input is read while waiting to write, so a server waiting for us to read does not stall
        // the send.
        if (!PQconsumeInput(m_conn.get()))
            return fail(OneLine(PQerrorMessage(m_conn.get())));
    }
    PgResult last;
    for (;;) {
        while (PQisBusy(m_conn.get())) {
            if (!WaitSocket(false, tDeadline))
                return fail("no answer within " + std::to_string(m_timeout.count() / 1000.0).substr(0, 4) + " s");
            if (!PQconsumeInput(m_conn.get()))
                return fail(OneLine(PQerrorMessage(m_conn.get())));
        }
        // Results are read until libpq returns none; only the last one is kept, which for Exec is
        // its single statement's result.
        PgResult next(PQgetResult(m_conn.get()));
        if (!next)
            break;
        last = std::move(next);
    }
    if (PQstatus(m_conn.get()) != CONNECTION_OK)
        return fail(OneLine(PQerrorMessage(m_conn.get())));
    // The connection stayed up but gave no result at all.
    if (!last)
        return fail("no result");
    const ExecStatusType eStatus = PQresultStatus(last.get());
    if (eStatus != PGRES_COMMAND_OK && eStatus != PGRES_TUPLES_OK) {
        // The primary message is preferred as the shorter text; the full message is used when it
        // is missing.
        strError = OneLine(PQresultErrorField(last.get(), PG_DIAG_MESSAGE_PRIMARY));
        if (strError.empty())
            strError = OneLine(PQresultErrorMessage(last.get()));
        // The server cancelled it (statement_timeout) or is going away: it did not answer in time.
        const char* pszState = PQresultErrorField(last.get(), PG_DIAG_SQLSTATE);
        const std::string strState = pszState ? pszState : "";
        // SQLSTATE 57014 is a cancelled query, as statement_timeout causes; class 08 is a
        // connection exception and 57P a server shutdown or similar. All of these count as no
        // answer, and any other error is Refused.
        m_eFailure = strState == "57014" || strState.rfind("08", 0) == 0 || strState.rfind("57P", 0) == 0
                         ? DbFailure::NotAnswering
                         : DbFailure::Refused;
        // On Refused the server answered, so the connection is kept for the next call.
        if (m_eFailure == DbFailure::NotAnswering)
            m_conn.reset();
        return false;
    }
    m_eFailure = DbFailure::None;
    result = std::move(last);
    return true;
}

// Builds a PostgreSQL array literal with each item quoted and '"' and '\' escaped: {a, b"c}
// becomes {"a","b\"c"}; an empty vector gives "{}".
std::string PgArray(const std::vector<std::string>& vecItems)
{
    std::string str = "{";
    for (std::size_t i = 0; i < vecItems.size(); ++i) {
        str += i ? ",\"" : "\"";
        for (const char c : vecItems[i]) {
            if (c == '"' || c == '\\')
                str += '\\';
            str += c;
        }
        str += '"';
    }
    return str + "}";
}

// A null result or SQL NULL field gives an empty string, so NULL and empty text read the same.
std::string PgText(const PgResult& result, int nRow, int nColumn)
{
    if (!result || PQgetisnull(result.get(), nRow, nColumn))
        return std::string();
    return PQgetvalue(result.get(), nRow, nColumn);
}

// Copies the schema script's bytes into a string on each call.
std::string LineSchemaSql()
{
    return std::string(reinterpret_cast<const char*>(g_lineSchema), static_cast<std::size_t>(g_lineSchema_size));
}
