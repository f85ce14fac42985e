#pragma once
// A connection to the line's PostgreSQL database through libpq: the connection string checked
// (never a password in it), every call bounded in time, every statement parameterised.
//
// Time-outs: connecting, and each statement from its sending to its last result, waits at most
// the time-out given (the client's own clock: a server that is stopped but holds its sockets
// answers nothing, and a server-side statement_timeout would never fire). The connection also
// gets connect_timeout, TCP keepalives and tcp_user_timeout (unless the connection string sets
// them), and statement_timeout on the server. A call that runs out of time, or whose connection
// broke, drops the connection: the next call connects again.
//
// Threads: one object per thread; nothing shared.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libpq-fe.h>

struct CPgConnFree {
    void operator()(PGconn* p) const { PQfinish(p); }
};
struct CPgResultFree {
    void operator()(PGresult* p) const { PQclear(p); }
};
using PgConn = std::unique_ptr<PGconn, CPgConnFree>;
using PgResult = std::unique_ptr<PGresult, CPgResultFree>;

// The line database's schema version this program reads and writes.
constexpr int kLineSchemaVersion = 2;

// Refuses a connection string that libpq cannot read, or one that holds a password (or a
// PGPASSWORD in the environment, which ps shows too): false with strError naming where a
// password belongs instead.
bool CheckConninfo(const std::string& strConninfo, std::string& strError);

// A statement's parameter: text, or SQL NULL.
using PgParam = std::optional<std::string>;

// Why a call failed: the server refused the statement (its message), or the server was not
// reached or did not answer (connection refused, broken, out of time).
enum class DbFailure { None, Refused, NotAnswering };

class CLineDb {
public:
    CLineDb(std::string strConninfo, std::string strApplication,
            std::chrono::milliseconds timeout = std::chrono::seconds(5));
    CLineDb(const CLineDb&) = delete;
    CLineDb& operator=(const CLineDb&) = delete;
    ~CLineDb();

    // Connects unless connected. False with strError (and Failure() NotAnswering, or Refused for
    // a login the server refused).
    bool Connect(std::string& strError);
    bool Connected() const { return m_conn != nullptr; }
    void Disconnect();

    // Runs one statement with its parameters ($1, $2, ...), connecting first when needed. The
    // result (tuples or command) into result. False with strError; Failure() says which kind.
    bool Exec(const std::string& strSql, const std::vector<PgParam>& vecParams, PgResult& result, std::string& strError);

    // Runs this program's own fixed script of several statements (the schema), which takes no
    // outside value: every statement with one goes through Exec. False with strError.
    bool ExecScript(const std::string& strScript, std::string& strError);

    DbFailure Failure() const { return m_eFailure; }

private:
    bool Finish(PgResult& result, std::string& strError);
    bool WaitSocket(bool bWrite, std::chrono::steady_clock::time_point tDeadline);

    std::string m_strConninfo;
    std::string m_strApplication;
    std::chrono::milliseconds m_timeout;
    PgConn m_conn;
    DbFailure m_eFailure = DbFailure::None;
};

// The schema (linedb/schema.sql) as `tarnwick-line init` runs it.
std::string LineSchemaSql();

// The text of a PostgreSQL array of vecItems, for one parameter cast to an array type
// ($1::numeric[], $1::uuid[], ...): every item quoted, '"' and '\\' escaped, so that no item
// changes the array's shape.
std::string PgArray(const std::vector<std::string>& vecItems);

// A result's field as text (empty for NULL).
std::string PgText(const PgResult& result, int nRow, int nColumn);
