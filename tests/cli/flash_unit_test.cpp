// tarnwick-flash's command line and output formats, without a device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <unistd.h>

#include "cli/flash_options.h"
#include "cli/flash_output.h"
#include "cli/flash_slots.h"
#include "station/board/board_result.h"
#include "station/events/event_objects.h"
#include "station/events/event_text.h"
#include "station/image/image_copy.h"
#include "station/image/image_hash.h"
#include "tests/cli/flash_parse_case.h"

namespace {

// One row per command line: the name labels the case, and bOk decides whether the expected fields
// or pszError are checked. Refused rows fill the other fields with values that are never read.
struct ParseCase {
    // Serves as the gtest case name through the naming lambda and PrintTo, so it must be unique in
    // its suite and hold only letters, digits or underscores.
    const char* pszName;
    std::vector<std::string> vecArgs;
    bool bOk;
    // For an accepted line: port index, device path, bootloader, image, output.
    int nPort;
    const char* pszDevice;
    const char* pszBootloader;
    const char* pszFirmware;
    FlashOutput eOutput;
    const char* pszError;  // for a refused line: part of the message
};

// Gives gtest the case name to print in failure messages instead of a byte dump of the struct.
void PrintTo(const ParseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashOptionParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FlashOptionParse, TakesOrRefusesTheLine)
{
    const ParseCase& c = GetParam();
    // An accepted row passes nullptr and a refused row passes the expected message part. An empty
    // optional means there are no fields to compare, so the test ends there.
    const std::optional<CFlashOptions> options = ParseCaseLine(c.vecArgs, c.bOk ? nullptr : c.pszError);
    if (!options)
        return;
    // A COM name becomes a zero-based index and leaves the device path empty. COM9 gives 8, com2
    // gives 1, and COM4 gives 3. A path such as /dev/ttyUSB3 keeps index 0 and fills strDevicePath
    // instead.
    EXPECT_EQ(options->nPort, c.nPort);
    EXPECT_EQ(options->strDevicePath, c.pszDevice);
    EXPECT_EQ(options->strBootloader, c.pszBootloader);
    EXPECT_EQ(options->strFirmware, c.pszFirmware);
    EXPECT_EQ(options->eOutput, c.eOutput);
}

using enum FlashOutput;

// The table fixes these rules. Options and the image may come in any order, and the last --port
// wins. Only COM1 to COM9 are taken, in either case. After --, a leading dash belongs to the image
// name. --quiet and --json refuse each other. Exactly one image is required. Empty or missing
// values and values on flags are refused.
INSTANTIATE_TEST_SUITE_P(
    Flash, FlashOptionParse,
    testing::Values(
        ParseCase {"ImageAlone", {"fw.spb"}, true, 0, "", "", "fw.spb", Text, ""},
        ParseCase {"Com9", {"--port", "COM9", "fw.spb"}, true, 8, "", "", "fw.spb", Text, ""},
        ParseCase {"LowerCaseCom", {"--port=com2", "fw.spb"}, true, 1, "", "", "fw.spb", Text, ""},
        ParseCase {"DevicePath", {"fw.spb", "--port", "/dev/ttyUSB3"}, true, 0, "/dev/ttyUSB3", "", "fw.spb", Text, ""},
        ParseCase {"RelativeDevicePath", {"--port", "./tty", "fw.spb"}, true, 0, "./tty", "", "fw.spb", Text, ""},
        ParseCase {"LastPortWins", {"--port", "/dev/x", "--port", "COM4", "fw.spb"}, true, 3, "", "", "fw.spb", Text, ""},
        ParseCase {"Bootloader", {"--bootloader", "b.sdb", "--quiet", "fw.spb"}, true, 0, "", "b.sdb", "fw.spb", Quiet, ""},
        ParseCase {"Json", {"--json", "fw.spb"}, true, 0, "", "", "fw.spb", Json, ""},
        ParseCase {"DashImageAfterDoubleDash", {"--", "-fw.spb"}, true, 0, "", "", "-fw.spb", Text, ""},
        ParseCase {"Com0", {"--port", "COM0", "fw.spb"}, false, 0, "", "", "", Text, "invalid port 'COM0'"},
        ParseCase {"Com10", {"--port", "COM10", "fw.spb"}, false, 0, "", "", "", Text, "invalid port 'COM10'"},
        ParseCase {"NotAPort", {"--port", "ttyUSB0", "fw.spb"}, false, 0, "", "", "", Text, "invalid port"},
        ParseCase {"UnknownOption", {"-v", "fw.spb"}, false, 0, "", "", "", Text, "unknown option '-v'"},
        ParseCase {"FlagWithValue", {"--quiet=yes", "fw.spb"}, false, 0, "", "", "", Text, "takes no value"},
        ParseCase {"MissingValue", {"fw.spb", "--bootloader"}, false, 0, "", "", "", Text, "needs a value"},
        ParseCase {"EmptyValue", {"--port=", "fw.spb"}, false, 0, "", "", "", Text, "needs a value"},
        ParseCase {"NoImage", {"--port", "COM1"}, false, 0, "", "", "", Text, "no firmware image"},
        ParseCase {"TwoImages", {"a.spb", "b.spb"}, false, 0, "", "", "", Text, "one firmware image at a time"},
        ParseCase {"QuietAndJson", {"--json", "--quiet", "fw.spb"}, false, 0, "", "", "", Text, "exclude each other"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.pszName); });

TEST(FlashOptions, HelpVersionAndListNeedNoImage)
{
    // Each of these options stands alone, with no image, and must still parse. The failing option
    // and its message are streamed so a failure names which one broke.
    for (const char* psz : {"--help", "--version", "--list-ports"}) {
        CFlashOptions options;
        std::string strError;
        EXPECT_TRUE(ParseFlashOptions({psz}, options, strError)) << psz << ": " << strError;
    }
}

TEST(FlashOutputFormat, JsonStringEscapes)
{
    // The result is wrapped in double quotes. A quote and a backslash get a backslash before them,
    // and newline, carriage return and tab use their short escapes.
    EXPECT_EQ(JsonString("Polling...OK"), "\"Polling...OK\"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("\n\r\t"), "\"\\n\\r\\t\"");
    EXPECT_EQ(JsonString(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
    EXPECT_EQ(JsonString("\x7f"), "\"\x7f\"") << "DEL needs no escape in JSON";
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"") << "UTF-8 passes as it is";
    // Each byte that does not start valid UTF-8 is replaced on its own. Here 0xff and 0xfe give
    // two copies of EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(JsonString("a\xff\xfe"), "\"a\xef\xbf\xbd\xef\xbf\xbd\"") << "bytes that are no UTF-8 become U+FFFD";
}

TEST(FlashOutputFormat, ProgressBarShowsBlocksPercentRateAndTimeLeft)
{
    CBoardProgress progress;
    progress.nBlock = 11;
    progress.nBlocks = 20;
    progress.llDone = 10 * 1024;
    progress.llTotal = 20 * 1024;
    progress.dSeconds = 1.0;
    // The bar follows bytes, not blocks. With 10 KiB of 20 KiB done, 15 of the 30 cells are '#'
    // and 50% is shown, even though block 11 of 20 is current. The rate is 10 KiB over 1.0 s, or
    // 10.0 KiB/s. The 10 KiB left at that rate takes 1 s, shown as 0:01.
    EXPECT_EQ(FormatProgressBar(progress), "[###############---------------]  50%  11/20 blocks  10.0 KiB/s  0:01 left");
    // With no time elapsed, the rate and time-left parts are dropped and the line ends after the
    // block count.
    progress.dSeconds = 0.0;
    EXPECT_EQ(FormatProgressBar(progress), "[###############---------------]  50%  11/20 blocks") << "no rate yet";
    progress.llDone = progress.llTotal;
    progress.dSeconds = 2.0;
    // Only the first 37 characters are pinned: the bracket, 30 '#' cells, the closing bracket and
    // " 100%". The rest of the line is left unchecked.
    EXPECT_EQ(FormatProgressBar(progress).substr(0, 37), "[##############################] 100%");
}

// Declared ahead because the tests below read their temporary streams with it before its
// definition further down the namespace.
std::string ReadAll(std::FILE* fp);

// On a terminal the step in progress shows as it starts: a note on standard error takes it off
// the line and puts it back, its settled form replaces it. Off a terminal only settled lines.
TEST(FlashOutputFormat, TerminalShowsTheStepInProgress)
{
    // In live mode, "Polling..." is written without a newline as the step starts. Before the note
    // goes to standard error, "\r\033[K" (carriage return, then erase to the end of the line)
    // clears the partial line, and it is written again afterwards. The settled "Polling...OK" then
    // replaces it the same way. Off a terminal, only the two settled lines appear.
    const struct {
        bool bLive;
        const char* pszOut;
    } aCases[] = {{true, "Initializing...OK\nPolling...\r\033[KPolling...\r\033[KPolling...OK\n"},
                  {false, "Initializing...OK\nPolling...OK\n"}};
    for (const auto& c : aCases) {
        // Each stream is an anonymous temporary file closed by fclose. The output writes into it,
        // and ReadAll rewinds and reads it back.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
        ASSERT_TRUE(out && err);
        // The last argument switches the live terminal behaviour per case; the text mode and both
        // streams are the same in each case.
        CFlashOutput output(FlashOutput::Text, out.get(), err.get(), false, c.bLive);
        // The true on the first "Polling..." event marks the step as started rather than settled.
        // The later "Polling...OK" for the same phase settles it.
        for (const auto& event : {StatusEvent("Initializing...OK"), StatusEvent("Polling...", RunPhase::Poll, true),
                 NoteEvent("COM1 is /dev/ttyS0"), StatusEvent("Polling...OK", RunPhase::Poll)})
            output.OnEvent(event);
        EXPECT_EQ(ReadAll(out.get()), c.pszOut) << c.bLive;
        // The note goes to standard error with the program name in front, identically in both
        // modes.
        EXPECT_EQ(ReadAll(err.get()), "tarnwick-flash: COM1 is /dev/ttyS0\n") << c.bLive;
    }
}

// --- The station's options ------------------------------------------------------------------------

struct StationParseCase {
    const char* pszName;
    std::vector<std::string> vecArgs;
    // Unlike ParseCase, this text goes to ParseCaseLine unchanged, so an accepted row passes an
    // empty string rather than nullptr.
    const char* pszError;  // empty: accepted
    StationMode eStation;
    // With --station, every --port is kept in order. Without it, only the last one given is kept.
    std::vector<std::string> vecPorts;
    const char* pszSha256;
    // Zero is expected when no --timeout is given; the parser refuses zero itself as a value.
    double dTimeout;
};

void PrintTo(const StationParseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashStationParse : public testing::TestWithParam<StationParseCase> {};

TEST_P(FlashStationParse, TakesOrRefusesTheLine)
{
    const StationParseCase& c = GetParam();
    const std::optional<CFlashOptions> options = ParseCaseLine(c.vecArgs, c.pszError);
    if (!options)
        return;
    EXPECT_EQ(options->eStation, c.eStation);
    EXPECT_EQ(options->vecPorts, c.vecPorts);
    EXPECT_EQ(options->strSha256, c.pszSha256);
    // A timeout such as 2.5 is compared within a few units in the last place rather than bit for
    // bit.
    EXPECT_DOUBLE_EQ(options->dTimeoutSeconds, c.dTimeout);
}

// A namespace-scope string built before the case table below, so the c_str() pointers the rows
// keep stay valid for the whole run. It holds 64 lowercase hex digits, the shape of a SHA-256
// digest.
const std::string kHash(64, 'a');

// A bare --station means plug. Hex digits are folded to lower case. Input in the form sha256sum
// prints is reduced to its digest, but a second line, a missing name or a 65-digit digest is
// refused. A timeout must be a positive plain number: zero, negatives, units and "nan" are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Flash, FlashStationParse,
    testing::Values(
        StationParseCase {"StationAloneIsPlug", {"--station", "fw.spb"}, "", StationMode::Plug, {}, "", 0},
        StationParseCase {"StationPlug", {"--station=plug", "fw.spb"}, "", StationMode::Plug, {}, "", 0},
        StationParseCase {"StationEnter", {"--station=enter", "fw.spb"}, "", StationMode::Enter, {}, "", 0},
        StationParseCase {"StationOther", {"--station=usb", "fw.spb"}, "invalid station mode 'usb'", StationMode::None, {}, "", 0},
        StationParseCase {"SlotsWithStation", {"--station", "--port", "/dev/a", "--port=/dev/b", "fw.spb"}, "",
                          StationMode::Plug, {"/dev/a", "/dev/b"}, "", 0},
        StationParseCase {"LastPortWithoutStation", {"--port", "/dev/a", "--port", "/dev/b", "fw.spb"}, "",
                          StationMode::None, {"/dev/b"}, "", 0},
        StationParseCase {"SlotTwice", {"--station", "--port", "/dev/a", "--port", "/dev/a", "fw.spb"},
                          "port '/dev/a' given twice", StationMode::None, {}, "", 0},
        StationParseCase {"EnterWithTwoSlots", {"--station=enter", "--port", "/dev/a", "--port", "/dev/b", "fw.spb"},
                          "--station=enter takes one port", StationMode::None, {}, "", 0},
        StationParseCase {"Sha256UpperCase", {"--sha256", std::string(64, 'F'), "fw.spb"}, "", StationMode::None, {},
                          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0},
        StationParseCase {"Sha256Short", {"--sha256", std::string(63, 'a'), "fw.spb"}, "invalid SHA-256", StationMode::None, {}, "", 0},
        StationParseCase {"Sha256NotHex", {"--sha256", std::string(63, 'a') + "g", "fw.spb"}, "invalid SHA-256",
                          StationMode::None, {}, "", 0},
        // What sha256sum prints, as "$(sha256sum FILE)" passes it: the digest, blanks, an optional
        // '*' (binary mode) and the name; only the digest counts.
        StationParseCase {"Sha256SumLine", {"--sha256", kHash + "  fw.spb", "fw.spb"}, "", StationMode::None, {},
                          kHash.c_str(), 0},
        StationParseCase {"Sha256SumBinaryLine", {"--sha256", std::string(64, 'B') + " *dir/fw 2.spb", "fw.spb"}, "",
                          StationMode::None, {}, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 0},
        StationParseCase {"Sha256SumLineEscapedName", {"--sha256", "\\" + kHash + "  a\\nb.spb", "fw.spb"}, "",
                          StationMode::None, {}, kHash.c_str(), 0},
        StationParseCase {"Sha256SumTwoLines", {"--sha256", kHash + "  a.spb\n" + kHash + "  b.spb", "fw.spb"},
                          "one digest", StationMode::None, {}, "", 0},
        StationParseCase {"Sha256SumLineWithoutName", {"--sha256", kHash + "  ", "fw.spb"}, "invalid SHA-256",
                          StationMode::None, {}, "", 0},
        StationParseCase {"Sha256LongerDigest", {"--sha256", std::string(65, 'a') + "  fw.spb", "fw.spb"},
                          "keep only the digest", StationMode::None, {}, "", 0},
        StationParseCase {"TimeoutFraction", {"--timeout=2.5", "--sha256", kHash, "fw.spb"}, "", StationMode::None, {},
                          kHash.c_str(), 2.5},
        StationParseCase {"TimeoutZero", {"--timeout", "0", "fw.spb"}, "invalid time-out '0'", StationMode::None, {}, "", 0},
        StationParseCase {"TimeoutNegative", {"--timeout", "-3", "fw.spb"}, "invalid time-out", StationMode::None, {}, "", 0},
        StationParseCase {"TimeoutWithUnit", {"--timeout", "30s", "fw.spb"}, "invalid time-out '30s'", StationMode::None, {}, "", 0},
        StationParseCase {"TimeoutNotANumber", {"--timeout", "nan", "fw.spb"}, "invalid time-out", StationMode::None, {}, "", 0}),
    [](const testing::TestParamInfo<StationParseCase>& info) { return std::string(info.param.pszName); });

// --http: where the station is served; only with --station.
struct HttpParseCase {
    const char* pszName;
    std::vector<std::string> vecArgs;
    const char* pszError;    // empty: accepted
    const char* pszAddress;  // empty: accepted and not served
    // A 16-bit port number, so 0 to 65535. The table checks that 65536 is refused.
    unsigned short nPort;
};

void PrintTo(const HttpParseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashHttpParse : public testing::TestWithParam<HttpParseCase> {};

TEST_P(FlashHttpParse, TakesOrRefusesTheAddress)
{
    const HttpParseCase& c = GetParam();
    const std::optional<CFlashOptions> options = ParseCaseLine(c.vecArgs, c.pszError);
    if (!options)
        return;
    // A non-empty expected address means served. Since refused rows returned above, an empty
    // address here means accepted but not served.
    EXPECT_EQ(options->bHttp, *c.pszAddress != '\0');
    if (!options->bHttp)
        return;
    // Address and port are compared only when serving is on.
    EXPECT_EQ(options->http.strAddress, c.pszAddress);
    EXPECT_EQ(options->http.nPort, c.nPort);
}

// A port alone binds 127.0.0.1. IPv6 must be in brackets, and IPv4 must not be. A name is accepted
// only if it resolves to loopback, and it is stored as the resolved address. An empty value turns
// serving off, even after an earlier address and even without --station. A non-empty value without
// --station is refused.
INSTANTIATE_TEST_SUITE_P(
    Flash, FlashHttpParse,
    testing::Values(
        HttpParseCase {"PortAloneIsLoopback", {"--station", "--http", "8080", "fw.spb"}, "", "127.0.0.1", 8080},
        HttpParseCase {"PortZero", {"--station", "--http=0", "fw.spb"}, "", "127.0.0.1", 0},
        HttpParseCase {"EveryInterface", {"--station", "--http", "0.0.0.0:80", "fw.spb"}, "", "0.0.0.0", 80},
        HttpParseCase {"IPv6InBrackets", {"--station", "--http", "[::]:9100", "fw.spb"}, "", "::", 9100},
        HttpParseCase {"IPv6Loopback", {"--station", "--http", "[::1]:9100", "fw.spb"}, "", "::1", 9100},
        HttpParseCase {"IPv6WithoutBrackets", {"--station", "--http", "::1:9100", "fw.spb"}, "invalid --http address", "", 0},
        HttpParseCase {"IPv4InBrackets", {"--station", "--http", "[127.0.0.1]:80", "fw.spb"}, "invalid --http address", "", 0},
        // A name is taken when it stands for this computer's loopback alone, bound as what it
        // resolves to; the system's resolver reads "127.1" and "10.1" as IPv4 (127.0.0.1, 10.0.0.1).
        HttpParseCase {"Localhost", {"--station", "--http", "localhost:80", "fw.spb"}, "", "127.0.0.1", 80},
        HttpParseCase {"LocalhostPortZero", {"--station", "--http", "localhost:0", "fw.spb"}, "", "127.0.0.1", 0},
        HttpParseCase {"ShortLoopback", {"--station", "--http", "127.1:80", "fw.spb"}, "", "127.0.0.1", 80},
        HttpParseCase {"NameNotLoopback", {"--station", "--http", "10.1:80", "fw.spb"},
                       "10.1 is 10.0.0.1, not this computer's loopback: give a numeric address, such as 127.0.0.1:80", "", 0},
        HttpParseCase {"PortTooLarge", {"--station", "--http", "65536", "fw.spb"}, "invalid --http address", "", 0},
        HttpParseCase {"PortNotANumber", {"--station", "--http", "web", "fw.spb"}, "invalid --http address", "", 0},
        HttpParseCase {"PortMissing", {"--station", "--http", "127.0.0.1:", "fw.spb"}, "invalid --http address", "", 0},
        HttpParseCase {"NoValue", {"--station", "--http"}, "option '--http' needs a value", "", 0},
        // A settings file's empty HTTP= (the systemd unit passes --http=${HTTP}).
        HttpParseCase {"EmptyIsOff", {"--station", "--http=", "fw.spb"}, "", "", 0},
        HttpParseCase {"EmptyAfterAnAddressIsOff", {"--station", "--http", "8080", "--http=", "fw.spb"}, "", "", 0},
        HttpParseCase {"EmptyWithoutStation", {"--http=", "fw.spb"}, "", "", 0},
        HttpParseCase {"WithoutStation", {"--http", "8080", "fw.spb"}, "it needs --station", "", 0}),
    [](const testing::TestParamInfo<HttpParseCase>& info) { return std::string(info.param.pszName); });

// --- The result object ------------------------------------------------------------------------------

TEST(FlashResultObject, OutcomeNamesAndPhases)
{
    const struct {
        RunOutcome eOutcome;
        bool bTimedOut;
        const char* pszName;
    } aCases[] = {{RunOutcome::Programmed, false, "programmed"},     {RunOutcome::TransferFailed, false, "transfer-failed"},
                  {RunOutcome::StartFailed, false, "start-failed"}, {RunOutcome::Cancelled, false, "cancelled"},
                  {RunOutcome::Cancelled, true, "timed-out"},       {RunOutcome::Undecided, false, "undecided"}};
    // The name depends on both fields: Cancelled gives "cancelled", or "timed-out" when bTimedOut
    // is set.
    for (const auto& c : aCases) {
        CBoardResult result;
        result.facts.eOutcome = c.eOutcome;
        result.bTimedOut = c.bTimedOut;
        EXPECT_STREQ(OutcomeName(result), c.pszName);
    }

    CBoardResult result;
    result.facts.eOutcome = RunOutcome::Cancelled;
    result.bTimedOut = true;
    result.nExit = kExitTimedOut;
    // The start is placed 100 s after the clock's zero. Only differences from it appear in the
    // object: 7.25 s overall and phase lengths measured from their starts.
    result.tStart = std::chrono::steady_clock::time_point {} + std::chrono::seconds(100);
    result.tEnd = result.tStart + std::chrono::milliseconds(7250);
    result.facts.Phase(RunPhase::Poll).tStart = result.tStart;
    result.facts.Phase(RunPhase::Poll).tEnd = result.tStart + std::chrono::milliseconds(250);
    // The bootloader phase has a start but no end. Counted up to the result's end at 7.25 s, it
    // lasts 7.25 - 0.25 = 7.0 s.
    result.facts.Phase(RunPhase::Bootloader).tStart = result.tStart + std::chrono::milliseconds(250);
    result.facts.nNaks = 4;
    // Besides the set fields, a default result gives zero counts, an empty text, and null for
    // sha256 and check. The exit value kExitTimedOut appears as 3.
    const auto object = ResultObject(result);
    EXPECT_EQ(object.dump(),
              "{\"schema\":2,\"type\":\"result\",\"outcome\":\"timed-out\",\"exit\":3,\"text\":\"\",\"bytes\":0,"
              "\"sha256\":null,\"check\":null,\"blocks\":0,\"blocks_sent\":0,\"retries\":0,\"timeouts\":0,\"naks\":4,"
              "\"seconds\":7.25,\"phases\":{\"poll\":0.25,\"bootloader\":7.0}}")
        << "the phase it ended in lasts until the end; phases never entered are left out";
}

// --- Slots ------------------------------------------------------------------------------------------

struct CSlotArgsCase {
    const char* pszName;
    std::vector<std::string> vecArgs;  // the program's, as given
    const char* pszPort;               // the slot's
    // The child's full expected argument list: its own --port and value first, then --json, then
    // the parent's remaining arguments in their original order and spelling.
    std::vector<std::string> vecChild;
};

void PrintTo(const CSlotArgsCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashSlotArgs : public testing::TestWithParam<CSlotArgsCase> {};

// The child gets its own port only, speaks JSON to its parent, and every other option as the
// parent read it: each option's value is where the option table says, whatever it looks like.
TEST_P(FlashSlotArgs, ChildGetsItsOwnPortOnly)
{
    const CSlotArgsCase& c = GetParam();
    CFlashOptions options;
    std::string strError;
    ASSERT_TRUE(ParseFlashOptions(c.vecArgs, options, strError)) << strError << ": the child gets what the parent took";
    // SlotArgs drops every other --port, every output-mode flag and every --http with its value.
    // It keeps each remaining option's value in the table's slot even when that value looks like
    // an option, and stops treating arguments as options after --.
    const std::vector<std::string> vecChild = SlotArgs(c.vecArgs, c.pszPort);
    EXPECT_EQ(vecChild, c.vecChild);

    // The child reads the parent's options, its port and output aside.
    CFlashOptions child;
    // Parsing the child's line again checks that it carries the parent's settings. Only the port,
    // output mode and serving may differ.
    ASSERT_TRUE(ParseFlashOptions(vecChild, child, strError)) << strError;
    EXPECT_EQ(child.vecPorts, std::vector<std::string> {c.pszPort}) << "its own port, as given";
    EXPECT_EQ(child.eOutput, FlashOutput::Json);
    EXPECT_FALSE(child.bHttp);
    EXPECT_EQ(child.strFirmware, options.strFirmware);
    EXPECT_EQ(child.strLog, options.strLog);
    EXPECT_EQ(child.strBootloader, options.strBootloader);
    // Exact equality is fine here, because the child parses the same timeout text the parent did.
    EXPECT_EQ(child.dTimeoutSeconds, options.dTimeoutSeconds);
    EXPECT_EQ(child.eStation, options.eStation);
    EXPECT_EQ(child.strSha256, options.strSha256);
    EXPECT_EQ(child.strSerialNumber, options.strSerialNumber);
    EXPECT_EQ(child.strSerialState, options.strSerialState);
}

// In OwnPortOnly, "--port=/dev/b" becomes the two arguments "--port" and "/dev/b", while
// "--log=x.log" keeps its "=" form. In EveryOtherOptionPassedOn, the port "r=/dev/b" reaches the
// child exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Options, FlashSlotArgs,
    testing::Values(
        CSlotArgsCase {"OwnPortOnly",
                       {"--station", "--port", "/dev/a", "--log=x.log", "--port=/dev/b", "fw.spb"},
                       "/dev/b",
                       {"--port", "/dev/b", "--json", "--station", "--log=x.log", "fw.spb"}},
        // After --, "--port" is an image's name.
        CSlotArgsCase {"AfterTheEndOfOptions",
                       {"--station", "--port", "/dev/a", "--", "--port"},
                       "/dev/a",
                       {"--port", "/dev/a", "--json", "--station", "--", "--port"}},
        // The child speaks JSON to its parent whatever the user asked for.
        CSlotArgsCase {"OutputModeIsTheParents",
                       {"--quiet", "--station", "--port", "/dev/a", "--", "--json"},
                       "/dev/a",
                       {"--port", "/dev/a", "--json", "--station", "--", "--json"}},
        // The parent serves every slot: a child given --http would take the same port.
        CSlotArgsCase {"HttpIsTheParents",
                       {"--station", "--http", "8080", "--port", "/dev/a", "--http=0", "fw.spb"},
                       "/dev/a",
                       {"--port", "/dev/a", "--json", "--station", "fw.spb"}},
        CSlotArgsCase {"EmptyHttpIsTheParentsToo",
                       {"--station", "--http=", "--port", "/dev/a", "--http", "", "fw.spb"},
                       "/dev/a",
                       {"--port", "/dev/a", "--json", "--station", "fw.spb"}},
        // A value that looks like an option belongs to its option.
        CSlotArgsCase {"ValueNamedLikeAPort",
                       {"--station", "--log", "--port", "--port", "/dev/a", "fw.spb"},
                       "/dev/a",
                       {"--port", "/dev/a", "--json", "--station", "--log", "--port", "fw.spb"}},
        CSlotArgsCase {"ValueNamedLikeAnOutputMode",
                       {"--station=enter", "--bootloader", "--json", "--port", "/dev/a", "--log", "--quiet", "fw.spb"},
                       "/dev/a",
                       {"--port", "/dev/a", "--json", "--station=enter", "--bootloader", "--json", "--log", "--quiet",
                        "fw.spb"}},
        // Every other option with its value, in both spellings.
        CSlotArgsCase {"EveryOtherOptionPassedOn",
                       {"--station", "--port=l=/dev/a", "--timeout", "30", "--sha256",
                        "6105d6cc76af400325e94d588ce511be5bfdbb73b437dc51eca43917d7a43e3d", "--serial-number", "100",
                        "--serial-at=16", "--serial-state", "line.state", "--port", "r=/dev/b", "fw.spb"},
                       "r=/dev/b",
                       {"--port", "r=/dev/b", "--json", "--station", "--timeout", "30", "--sha256",
                        "6105d6cc76af400325e94d588ce511be5bfdbb73b437dc51eca43917d7a43e3d", "--serial-number", "100",
                        "--serial-at=16", "--serial-state", "line.state", "fw.spb"}}),
    [](const testing::TestParamInfo<CSlotArgsCase>& info) { return std::string(info.param.pszName); });

#ifdef TARNWICK_LINE_DB
// An outbox is one process's: each slot's child gets its own beside the station's (given, or
// beside --log), never the parent's.
TEST(FlashSlots, EachSlotHasAnOutboxOfItsOwn)
{
    const struct {
        std::vector<std::string> vecArgs;
        // The base outbox path the parent is expected to compute: the --outbox value, or the --log
        // path with ".outbox" added.
        const char* pszBase;
    } aCases[] = {
        {{"--station", "--line-db", "service=l", "--outbox", "o/box", "--port", "left=/dev/a", "--port", "/dev/b", "fw"},
         "o/box"},
        {{"--station", "--line-db", "service=l", "--log", "st.jsonl", "--port", "left=/dev/a", "--port", "/dev/b", "fw"},
         "st.jsonl.outbox"},
    };
    for (const auto& c : aCases) {
        CFlashOptions options;
        std::string strError;
        ASSERT_TRUE(ParseFlashOptions(c.vecArgs, options, strError)) << strError;
        ASSERT_EQ(OutboxPath(options), c.pszBase);
        std::vector<std::string> vecOutboxes;
        for (const std::string& strPort : options.vecPorts) {
            CFlashOptions child;
            // The third argument gives the child its own outbox, built from the parent's path and
            // the slot's label. The child's OutboxPath must then return that path.
            ASSERT_TRUE(ParseFlashOptions(
                SlotArgs(c.vecArgs, strPort, SlotOutboxPath(OutboxPath(options), SlotLabel(strPort))), child, strError))
                << strError;
            vecOutboxes.push_back(OutboxPath(child));
        }
        // The label comes from the port text. "left=/dev/a" gives ".left" and "/dev/b" gives
        // "._dev_b", so each slot's outbox differs from the base and from every other slot's.
        EXPECT_EQ(vecOutboxes, (std::vector<std::string> {std::string(c.pszBase) + ".left",
                                                          std::string(c.pszBase) + "._dev_b"}));
    }
}
#endif

TEST(FlashSlots, LinesCarryTheirSlot)
{
    // A text line gets the slot in brackets in front and a newline at the end.
    EXPECT_EQ(SlotLine("/dev/a", "board 1: OK in 2.0 s (1 OK, 0 failed)", false),
              "[/dev/a] board 1: OK in 2.0 s (1 OK, 0 failed)\n");
    // A JSON object gets a "slot" member inserted before its closing brace. Text that is not JSON
    // falls back to the bracket form even in JSON mode.
    EXPECT_EQ(SlotLine("COM3", "{\"schema\":1,\"type\":\"status\",\"text\":\"Polling...OK\"}", true),
              "{\"schema\":1,\"type\":\"status\",\"text\":\"Polling...OK\",\"slot\":\"COM3\"}\n");
    EXPECT_EQ(SlotLine("COM3", "not json", true), "[COM3] not json\n");
    // These cases pin the combined exit: all zeros give 0, {0, 1, 0} gives 1, {1, 2} gives 2, and
    // a lone 130 gives 1.
    EXPECT_EQ(SlotsExit({0, 0}), 0);
    EXPECT_EQ(SlotsExit({0, 1, 0}), 1);
    EXPECT_EQ(SlotsExit({1, 2}), 2);
    EXPECT_EQ(SlotsExit({130}), 1) << "a child stopped by a signal did not program every board";
}

std::string ReadAll(std::FILE* fp)
{
    std::string strText;
    // The writer leaves the position at the end of the file, so reading must start from the
    // beginning again.
    std::rewind(fp);
    char szBuf[512];
    // Reads 512-byte chunks until fread returns 0, at end of file or on error, and appends only
    // the n bytes actually read.
    for (std::size_t n; (n = std::fread(szBuf, 1, sizeof szBuf, fp)) > 0;)
        strText.append(szBuf, n);
    return strText;
}

// The parent gets its children's JSON lines and prints what the user asked for: a slot's lines as
// a single station prints them, each on the same stream with the slot in front, or the objects
// with their slot.
TEST(FlashSlots, ParentRendersTheChildrensObjects)
{
    CBoardResult result;
    // A run that never started: the exit is kExitNotStarted, the outcome is StartFailed, and a
    // text and a detail explain why.
    result.nExit = kExitNotStarted;
    result.facts.eOutcome = RunOutcome::StartFailed;
    result.strText = "Cannot open firmware file";
    result.strDetail = "fw.spb: No such file or directory";
    // A status, a result and a board object, as a child would emit them in that order.
    const std::vector<std::string> vecChild {JsonLine(StatusEvent("Polling...OK", RunPhase::Poll)),
        JsonLine(ResultEvent(result)), JsonLine(BoardEvent(1, result, {1, 0, 1}, {{"exit", kExitNotStarted}}))};
    std::string strJson;
    for (const std::string& strLine : vecChild)
        strJson += strLine.substr(0, strLine.size() - 2) + ",\"slot\":\"/dev/a\"}\n";
    // In Text and Quiet modes, the result's text and detail go to standard error as separate
    // slot-prefixed lines.
    const std::string strErr = "[/dev/a] Cannot open firmware file\n[/dev/a] fw.spb: No such file or directory\n";
    // The board object becomes the verdict line, with the outcome name in parentheses because the
    // board failed.
    const std::string strVerdict = "[/dev/a] board 1: FAILED (start-failed) in 0.0 s (0 OK, 1 failed)\n";
    const struct {
        FlashOutput eMode;
        std::string strOut;
        std::string strErr;
    } aCases[] = {{FlashOutput::Text, "[/dev/a] Polling...OK\n" + strVerdict, strErr},
                  {FlashOutput::Quiet, strVerdict, strErr},
                  {FlashOutput::Json, strJson, ""}};
    for (const auto& c : aCases) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
        ASSERT_TRUE(out && err);
        CSlotsOutput output(c.eMode, out.get(), err.get());
        for (const std::string& strLine : vecChild)
            PassSlotOutput("/dev/a", strLine.substr(0, strLine.size() - 1), output);
        // The mode is cast to int so a failure message shows which case broke.
        EXPECT_EQ(ReadAll(out.get()), c.strOut) << static_cast<int>(c.eMode);
        EXPECT_EQ(ReadAll(err.get()), c.strErr) << static_cast<int>(c.eMode);
    }
}

TEST(FlashStationText, VerdictLineCarriesTheTotals)
{
    CStationTotals totals;
    totals.nOk = 11;
    totals.nFailed = 1;
    // Seconds appear with one decimal, so 91.24 shows as 91.2. The totals go in parentheses, and
    // the outcome name appears only on a failed board.
    EXPECT_EQ(VerdictLine(12, true, "programmed", 91.24, totals), "board 12: OK in 91.2 s (11 OK, 1 failed)");
    // 3.05 shows as 3.0; as a double, 3.05 lies just below 3.05.
    EXPECT_EQ(VerdictLine(12, false, "timed-out", 3.05, totals), "board 12: FAILED (timed-out) in 3.0 s (11 OK, 1 failed)");
}

TEST(FlashHash, HexAndAcceptedText)
{
    const unsigned char aby[] = {0x00, 0x9f, 0xa0, 0xff};
    // Two lowercase digits per byte, with leading zeros kept, so 0x00 gives "00" and 0x9f gives
    // "9f".
    EXPECT_EQ(HexDigits(aby, sizeof aby), "009fa0ff");
    // Exactly 64 hex digits in either case pass. A 65th digit, or a trailing blank in place of the
    // 64th, fails.
    EXPECT_TRUE(IsSha256Text(std::string(64, '0')));
    EXPECT_TRUE(IsSha256Text(std::string(32, 'A') + std::string(32, 'f')));
    EXPECT_FALSE(IsSha256Text(std::string(65, '0')));
    EXPECT_FALSE(IsSha256Text(std::string(63, '0') + " "));
}

TEST(FlashHash, KnownDigestsOfFiles)
{
    // The process id keeps parallel runs from sharing the directory; it is removed at the end.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarnwick-hash-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const struct {
        std::string strData;
        const char* pszSha256;  // FIPS 180-2's examples, and the empty input
    } aCases[] = {{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                  {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                  {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};
    for (const auto& c : aCases) {
        {
            std::ofstream out(dir / "image.spb", std::ios::binary | std::ios::trunc);
            out << c.strData;
        }
        CFileHash hash;
        std::string strError;
        ASSERT_TRUE(Sha256File((dir / "image.spb").string(), hash, strError)) << strError;
        EXPECT_EQ(hash.strSha256, c.pszSha256);
        // The byte count is the file's size, 0 for the empty input and 1000000 for the long one.
        EXPECT_EQ(hash.llBytes, static_cast<long long>(c.strData.size()));
        // A board's copy holds exactly the bytes its hash is of, whatever the file becomes.
        CImageCopy copy;
        ASSERT_TRUE(copy.Make((dir / "image.spb").string(), strError)) << strError;
        // The source is deleted before the copy is checked. The copy's hash, size and content must
        // therefore stand on their own.
        std::filesystem::remove(dir / "image.spb");
        EXPECT_EQ(copy.Hash().strSha256, c.pszSha256);
        EXPECT_EQ(copy.Hash().llBytes, static_cast<long long>(c.strData.size()));
        std::ifstream in(copy.Path(), std::ios::binary);
        // Reads the whole copy and compares it byte for byte with what was written, printing the
        // copy's path on failure.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == c.strData) << copy.Path();
    }
    CFileHash hash;
    std::string strError;
    EXPECT_FALSE(Sha256File((dir / "missing.spb").string(), hash, strError));
    // A missing file makes hashing fail with an error naming the file, followed by ": ".
    EXPECT_NE(strError.find("missing.spb: "), std::string::npos) << strError;
    EXPECT_FALSE(Sha256File(dir.string(), hash, strError)) << "a folder is no image";
    CImageCopy copy;
    EXPECT_FALSE(copy.Make((dir / "missing.spb").string(), strError));
    // Comparing rfind at position 0 against 0 checks that the message starts with the full path
    // and ": ".
    EXPECT_EQ(strError.rfind((dir / "missing.spb").string() + ": ", 0), 0u) << strError;
    EXPECT_FALSE(copy.Make(dir.string(), strError)) << "a folder is no image";
    EXPECT_EQ(strError.rfind(dir.string() + ": ", 0), 0u) << strError;
    // A failed Make leaves the copy with an empty path.
    EXPECT_EQ(copy.Path(), "") << "no copy of what could not be read";
    // Removes the directory and everything left in it.
    std::filesystem::remove_all(dir);
}

}  // namespace
