/*
 * Parses tarnwick-line's arguments into CLineOptions through three tables: options that take a
 * value, flags, and commands of one or two words with the members their positional words fill.
 * ParseLineOptions first walks every argument, filling the option members and setting bare words
 * aside. It then matches those words against the command table and fills the positional members in
 * order. Last, it refuses options that belong to another command. --help and --version skip the
 * command step entirely. LineUsage only returns the help text.
 */
#include "line/line_options.h"

#include <cstddef>

namespace {

// An option with a value, given either as the next argument or after '='; pMember is the
// CLineOptions string it fills.
struct CTextOption {
    const char* pszName;
    std::string CLineOptions::*pMember;
    // Set for the eight records filters; ParseLineOptions refuses any of them that is non-empty
    // with another command.
    bool bRecordsFilter = false;  // goes with the records command alone
};

// Each argument is compared against every entry, so the order here does not matter; an option
// given twice keeps its last value.
const CTextOption s_aTexts[] = {
    {"--line-db", &CLineOptions::strConninfo},
    {"--format", &CLineOptions::strFormat},
    {"--range", &CLineOptions::strRange},
    {"--secret", &CLineOptions::strSecret},
    {"--station", &CLineOptions::strStation, true},
    {"--slot", &CLineOptions::strSlot, true},
    {"--outcome", &CLineOptions::strOutcome, true},
    {"--value", &CLineOptions::strPoolValue, true},
    {"--sha256", &CLineOptions::strSha256, true},
    {"--work-order", &CLineOptions::strWorkOrder, true},
    {"--since", &CLineOptions::strSince, true},
    {"--until", &CLineOptions::strUntil, true},
};

// A flag only ever sets its member to true, so repeating one changes nothing.
struct CFlagOption {
    const char* pszName;
    bool CLineOptions::*pMember;
};

const CFlagOption s_aFlags[] = {
    {"--json", &CLineOptions::bJson},
    {"--help", &CLineOptions::bHelp},
    {"--version", &CLineOptions::bVersion},
};

// A command: its words, and the positional arguments it takes after them, in order.
struct CCommand {
    // First word of the command, compared exactly.
    const char* pszWord;
    // Checked only when set; the first word must then be followed by this one.
    const char* pszSecond;  // nullptr: a command of one word
    LineCommand eCommand;
    // Filled in this order from the words after the command's own; their count must match exactly.
    std::vector<std::string CLineOptions::*> vecArgs;
    // Printed after "usage: tarnwick-line " when the word count is wrong, and at the front of the
    // missing --format message.
    const char* pszUsage;
};

// Scanned in order, and the first entry whose words fit wins; "pool list" fits neither pool entry
// and ends as "unknown command 'pool'".
const CCommand s_aCommands[] = {
    {"init", nullptr, LineCommand::Init, {}, "init"},
    {"pool", "add", LineCommand::PoolAdd, {&CLineOptions::strPool}, "pool add NAME --format FMT --range FIRST-LAST"},
    {"pool", "import", LineCommand::PoolImport, {&CLineOptions::strPool, &CLineOptions::strFile},
     "pool import NAME --format FMT FILE, or pool import NAME --format hex:N --secret FILE"},
    {"pools", nullptr, LineCommand::Pools, {}, "pools"},
    {"in-doubt", nullptr, LineCommand::InDoubt, {}, "in-doubt"},
    {"void", nullptr, LineCommand::Void, {&CLineOptions::strPool, &CLineOptions::strValue}, "void POOL VALUE"},
    {"release", nullptr, LineCommand::Release, {&CLineOptions::strPool, &CLineOptions::strValue}, "release POOL VALUE"},
    {"records", nullptr, LineCommand::Records, {}, "records [--station NAME] [--slot NAME] [--outcome O] ..."},
};

}  // namespace

// Options are filled as they are read, so on a refusal options may be partly set; only the
// returned bool says whether it is usable.
bool ParseLineOptions(const std::vector<std::string>& vecArgs, CLineOptions& options, std::string& strError)
{
    // Every argument that does not start with '-', and a lone "-", goes here; "-5" instead counts
    // as an unknown option.
    std::vector<std::string> vecWords;
    for (std::size_t i = 0; i < vecArgs.size(); ++i) {
        const std::string& strArg = vecArgs[i];
        if (strArg.size() < 2 || strArg[0] != '-') {
            vecWords.push_back(strArg);
            continue;
        }
        // Both tables are scanned in full; bKnown only records that some entry took the argument.
        bool bKnown = false;
        for (const CFlagOption& flag : s_aFlags) {
            if (strArg == flag.pszName) {
                options.*flag.pMember = true;
                bKnown = true;
            }
        }
        for (const CTextOption& text : s_aTexts) {
            const std::string strName = text.pszName;
            if (strArg == strName) {
                // An option with a value as the last argument, such as a trailing "--range", is
                // refused here.
                if (i + 1 >= vecArgs.size()) {
                    strError = "option '" + strName + "' needs a value";
                    return false;
                }
                // The next argument is taken as it stands, even if it starts with '-': "--range
                // --json" sets strRange to "--json".
                options.*text.pMember = vecArgs[++i];
                bKnown = true;
            } else if (strArg.rfind(strName + "=", 0) == 0) {
                options.*text.pMember = strArg.substr(strName.size() + 1);
                bKnown = true;
            }
        }
        if (!bKnown) {
            strError = "unknown option '" + strArg + "'";
            return false;
        }
    }
    // Help and version return before any command check, so "--help bogus" still succeeds.
    if (options.bHelp || options.bVersion)
        return true;
    if (vecWords.empty()) {
        strError = "no command given";
        return false;
    }
    for (const CCommand& command : s_aCommands) {
        if (vecWords[0] != command.pszWord)
            continue;
        // How many of vecWords the command's own words use; the positional arguments start at this
        // index.
        std::size_t nUsed = 1;
        if (command.pszSecond) {
            // A second word that does not match means trying the next entry, not refusing.
            if (vecWords.size() < 2 || vecWords[1] != command.pszSecond)
                continue;
            nUsed = 2;
        }
        // A secret pool's file comes with --secret, in place of FILE.
        std::vector<std::string CLineOptions::*> vecTaken = command.vecArgs;
        // With --secret, FILE is dropped: "pool import keys --format hex:16 --secret k.txt" leaves
        // the words {pool, import, keys}, nUsed 2, and only strPool to fill, so 3 - 2 == 1 holds.
        if (command.eCommand == LineCommand::PoolImport && !options.strSecret.empty())
            vecTaken.pop_back();
        // nUsed never exceeds vecWords.size() here, since a two-word command was matched against
        // two words, so the subtraction cannot wrap.
        if (vecWords.size() - nUsed != vecTaken.size()) {
            strError = std::string("usage: tarnwick-line ") + command.pszUsage;
            return false;
        }
        for (std::size_t i = 0; i < vecTaken.size(); ++i)
            options.*vecTaken[i] = vecWords[nUsed + i];
        // Set before the checks below, so a refusal after this point still leaves eCommand set.
        options.eCommand = command.eCommand;
        const bool bPool = command.eCommand == LineCommand::PoolAdd || command.eCommand == LineCommand::PoolImport;
        // The error message starts with the whole usage string of whichever pool command was
        // matched.
        if (bPool && options.strFormat.empty()) {
            strError = std::string(command.pszUsage) + ": --format FMT is needed";
            return false;
        }
        if (command.eCommand == LineCommand::PoolAdd && options.strRange.empty()) {
            strError = "pool add: --range FIRST-LAST is needed";
            return false;
        }
        // The checks from here on refuse options meant for other commands instead of ignoring
        // them.
        if (!bPool && !options.strFormat.empty()) {
            strError = "--format goes with pool add and pool import";
            return false;
        }
        if (command.eCommand != LineCommand::PoolImport && !options.strSecret.empty()) {
            strError = "--secret goes with pool import";
            return false;
        }
        if (command.eCommand != LineCommand::PoolAdd && !options.strRange.empty()) {
            strError = "--range goes with pool add";
            return false;
        }
        // Only entries flagged as records filters are checked; --line-db, --format, --range and
        // --secret were checked above.
        for (const CTextOption& text : s_aTexts) {
            if (text.bRecordsFilter && command.eCommand != LineCommand::Records && !(options.*text.pMember).empty()) {
                strError = std::string(text.pszName) + " goes with records";
                return false;
            }
        }
        return true;
    }
    // Reached when no entry matched both the first word and, if needed, the second.
    strError = "unknown command '" + vecWords[0] + "'";
    return false;
}

// A fixed text; it depends on no option and reaches no database.
std::string LineUsage()
{
    return "Usage: tarnwick-line [--line-db CONNINFO] [--json] COMMAND\n"
           "Keeps the line database's pools of per-board values (serial numbers, MAC addresses) that\n"
           "tarnwick-flash --line-db hands out, one value to one board, and shows the boards' records\n"
           "the stations add there.\n"
           "\n"
           "Commands:\n"
           "  init               create the schema, or upgrade it to this version; run again, it\n"
           "                     changes nothing. Creates the roles tarnwick_station: stations log in\n"
           "                     as members of it and may only hand out and settle values and add\n"
           "                     records; and tarnwick_reader: its members may only read the records\n"
           "                     and the pools\n"
           "  pool add NAME --format FMT --range FIRST-LAST\n"
           "                     a pool of the values FIRST to LAST (at most 16777216 of them)\n"
           "  pool import NAME --format FMT FILE\n"
           "                     a pool of the values in FILE, one a line, handed out in its order\n"
           "                     (a supplier's labels, a block of MAC addresses)\n"
           "  pool import NAME --format hex:N --secret FILE\n"
           "                     a secret pool (device keys): FILE holds one value a line, 2N hex\n"
           "                     digits; the database keeps them where no role but the hand-out\n"
           "                     reads them, records and reports show each one's index and\n"
           "                     SHA-256 alone. Remove FILE once it is imported\n"
           "  pools              each pool with its values available, handed out, used and void\n"
           "  in-doubt           the values handed out to a board that has not ended: with no board\n"
           "                     running, boards whose station died; with station, slot and time\n"
           "  void POOL VALUE    never hand VALUE out (again)\n"
           "  release POOL VALUE make a handed-out VALUE available again, once the board that had\n"
           "                     it is known not to carry it\n"
           "  records [FILTER]...\n"
           "                     the boards' records, as JSON Lines (each as the station's --log has\n"
           "                     it, with its record_id), oldest first; every filter given must hold:\n"
           "    --station NAME   recorded by the station named NAME (its --station-name)\n"
           "    --slot NAME      in the slot NAME\n"
           "    --outcome O      programmed, transfer-failed, start-failed, cancelled or timed-out\n"
           "    --value POOL=VALUE\n"
           "                     the board got VALUE of POOL (in the pool's format: 1042,\n"
           "                     02:00:00:00:10:2A)\n"
           "    --sha256 HEX     of the image HEX (its SHA-256, as the records' sha256)\n"
           "    --work-order TEXT\n"
           "                     flashed for the work order TEXT\n"
           "    --since TIME, --until TIME\n"
           "                     recorded at TIME or later, before TIME (ISO 8601: 2026-12-18,\n"
           "                     2026-12-18T06:00, 2026-12-18T06:00:00+01:00; UTC unless a zone\n"
           "                     is given)\n"
           "\n"
           "Formats: u32le, u32be, u64le, u64be, ascii:N (N from 1 to 20): decimal numbers; mac:\n"
           "a MAC address, AA:BB:CC:DD:EE:FF (a range: 02:00:00:00:10:00-02:00:00:00:1F:FF). A\n"
           "range or list that overlaps another pool of the same format is refused.\n"
           "hex:N (N from 1 to 64): N bytes a value, written into the board as they are; a secret\n"
           "pool's alone. A secret pool's VALUE (void, release) is its index: 1 (or #1) for the\n"
           "file's first value.\n"
           "\n"
           "Options:\n"
           "  --line-db CONNINFO the database: a libpq connection string or URI (default: libpq's\n"
           "                     environment, PGSERVICE, PGHOST, ...). Never with a password: that\n"
           "                     goes in ~/.pgpass (or PGPASSFILE) or the service file\n"
           "                     (~/.pg_service.conf, or PGSERVICEFILE)\n"
           "  --json             pools and in-doubt: one JSON object per line, each with\n"
           "                     \"schema\": 1\n"
           "  --help             show this help, and exit\n"
           "  --version          show the version, and exit\n"
           "\n"
           "Exit status:\n"
           "  0  done\n"
           "  1  the database refused the change (an overlap, a pool or value not there, a value\n"
           "     not in a state the command changes)\n"
           "  2  bad arguments, the database not reached, or its schema of another version\n";
}
