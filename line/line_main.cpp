// tarnwick-line: the line database's admin program (pools, values in doubt, the schema).
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "line/line_commands.h"
#include "line/line_options.h"
#include "linedb/line_db.h"
#include "platform/program_start.h"
#include "version.h"

int main(int argc, char** argv)
{
    CLineOptions options;
    if (const std::optional<int> nExit =
            StartProgram("tarnwick-line", TARNWICK_VERSION, argc, argv, options, ParseLineOptions, LineUsage))
        return *nExit;
    std::string strError;
    if (!CheckConninfo(options.strConninfo, strError)) {
        std::fprintf(stderr, "tarnwick-line: --line-db: %s\n", strError.c_str());
        return 2;
    }
    // Adding a large range writes millions of rows: the bound is only against a server that has
    // stopped answering, and the admin may stop the program with Ctrl+C before it.
    CLineDb db(options.strConninfo, "tarnwick-line", std::chrono::minutes(10));
    if (!db.Connect(strError)) {
        std::fprintf(stderr, "tarnwick-line: line database not answering: %s\n", strError.c_str());
        return 2;
    }
    return RunLineCommand(options, db, stdout, stderr);
}
