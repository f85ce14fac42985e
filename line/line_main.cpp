// tarnwick-line: the line database's admin program (pools, values in doubt, the schema).
#include <cstdio>
#include <string>
#include <vector>

#include "line/line_commands.h"
#include "line/line_options.h"
#include "linedb/line_db.h"
#include "version.h"

int main(int argc, char** argv)
{
    CLineOptions options;
    std::string strError;
    if (!ParseLineOptions(std::vector<std::string>(argv + 1, argv + argc), options, strError)) {
        std::fprintf(stderr, "tarnwick-line: %s\nTry 'tarnwick-line --help'.\n", strError.c_str());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(LineUsage().c_str(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::printf("tarnwick-line %s\n", TARNWICK_VERSION);
        return 0;
    }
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
