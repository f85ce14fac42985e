// tarnwick-flash's command line and output formats, without a device.
#include <gtest/gtest.h>

#include "cli/flash_options.h"
#include "cli/flash_output.h"

namespace {

// One command line and what ParseFlashOptions must make of it; the case name also names the test.
struct ParseCase {
    const char* pszName;
    std::vector<std::string> vecArgs;
    bool bOk;
    // For an accepted line: port index, device path, bootloader, image, output.
    int nPort;
    // A port given as COMn yields nPort n-1 and no device path (COM9 gives 8, com2 gives 1); a
    // path yields nPort 0 and is kept as given.
    const char* pszDevice;
    const char* pszBootloader;
    const char* pszFirmware;
    FlashOutput eOutput;
    const char* pszError;  // for a refused line: part of the message
};

// gtest prints a failing parameter with this, so a failure shows the case name rather than the
// struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class FlashOptionParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FlashOptionParse, TakesOrRefusesTheLine)
{
    const ParseCase& c = GetParam();
    CFlashOptions options;
    std::string strError;
    // A wrong accept or refuse stops the case here, with the parser's message, before any field is
    // compared.
    ASSERT_EQ(ParseFlashOptions(c.vecArgs, options, strError), c.bOk) << strError;
    if (!c.bOk) {
        // The message is matched as a substring, so only the quoted part of the wording is fixed.
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
        return;
    }
    EXPECT_EQ(options.nPort, c.nPort);
    EXPECT_EQ(options.strDevicePath, c.pszDevice);
    EXPECT_EQ(options.strBootloader, c.pszBootloader);
    EXPECT_EQ(options.strFirmware, c.pszFirmware);
    EXPECT_EQ(options.eOutput, c.eOutput);
}

using enum FlashOutput;

// LastPortWins shows a later COM4 clearing an earlier device path; COM0 and COM10 show that only
// COM1 to COM9 are taken. Case names must be unique and made of letters, digits and underscores
// for gtest.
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

// These three pass without any image, whereas a line with only --port COM1 is refused (NoImage).
TEST(FlashOptions, HelpVersionAndListNeedNoImage)
{
    for (const char* psz : {"--help", "--version", "--list-ports"}) {
        CFlashOptions options;
        std::string strError;
        EXPECT_TRUE(ParseFlashOptions({psz}, options, strError)) << psz << ": " << strError;
    }
}

TEST(FlashOutputFormat, JsonStringEscapes)
{
    EXPECT_EQ(JsonString("Polling...OK"), "\"Polling...OK\"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("\n\r\t"), "\"\\n\\r\\t\"");
    EXPECT_EQ(JsonString(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
    EXPECT_EQ(JsonString("\x7f"), "\"\x7f\"") << "DEL needs no escape in JSON";
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"") << "UTF-8 passes as it is";
    // Each byte that begins no valid UTF-8 sequence becomes its own U+FFFD, so two bad bytes give
    // two replacements.
    EXPECT_EQ(JsonString("a\xff\xfe"), "\"a\xef\xbf\xbd\xef\xbf\xbd\"") << "bytes that are no UTF-8 become U+FFFD";
}

TEST(FlashOutputFormat, ProgressBarShowsBlocksPercentRateAndTimeLeft)
{
    CFlashProgress progress;
    progress.nBlock = 11;
    progress.nBlocks = 20;
    progress.llDone = 10 * 1024;
    progress.llTotal = 20 * 1024;
    progress.dSeconds = 1.0;
    // The bar is 30 wide: 10 of 20 KiB is 50%, so 15 '#'. The rate is 10 KiB over 1.0 s, 10.0
    // KiB/s, and the 10 KiB left take 0:01; 11/20 is the block count as given, not derived from
    // the bytes.
    EXPECT_EQ(FormatProgressBar(progress), "[###############---------------]  50%  11/20 blocks  10.0 KiB/s  0:01 left");
    progress.dSeconds = 0.0;
    // With no elapsed time the rate and time-left fields are left out.
    EXPECT_EQ(FormatProgressBar(progress), "[###############---------------]  50%  11/20 blocks") << "no rate yet";
    progress.llDone = progress.llTotal;
    progress.dSeconds = 2.0;
    // The brackets and 30 '#' take 32 characters and " 100%" five more, so 37 hold the whole bar;
    // the percent is right-aligned, two spaces before 50 but one before 100.
    EXPECT_EQ(FormatProgressBar(progress).substr(0, 37), "[##############################] 100%");
}

}  // namespace
