#pragma once
// The command line of tarnwick-line, the line database's admin program: a command and its
// arguments, the connection string, and how to print.

#include <string>
#include <vector>

enum class LineCommand { None, Init, PoolAdd, PoolImport, Pools, InDoubt, Void, Release, Records };

struct CLineOptions {
    LineCommand eCommand = LineCommand::None;
    std::string strConninfo;  // --line-db CONNINFO; empty: libpq's defaults (PGSERVICE, PGHOST ...)
    std::string strPool;      // NAME of pool add/import, POOL of void/release
    std::string strFormat;    // --format FMT
    std::string strRange;     // --range FIRST-LAST
    std::string strFile;      // pool import's FILE
    std::string strSecret;    // pool import's --secret FILE: a secret pool's values
    std::string strValue;     // void/release's VALUE
    // records' filters, each empty when not given: --station, --slot, --outcome, --value
    // POOL=VALUE, --sha256, --work-order, --since, --until
    std::string strStation;
    std::string strSlot;
    std::string strOutcome;
    std::string strPoolValue;
    std::string strSha256;
    std::string strWorkOrder;
    std::string strSince;
    std::string strUntil;
    bool bJson = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Parses the arguments after the program name. False with strError for an unknown command or
// option, a missing value, or arguments the command does not take.
bool ParseLineOptions(const std::vector<std::string>& vecArgs, CLineOptions& options, std::string& strError);

// The --help text.
std::string LineUsage();
