// The numbers written into boards, without a device: the formats' bytes, the values and options
// refused, the numbers handed out, used up and given back (in this object and through a state
// file), the state surviving a restart and a crash, state files refused, and several processes
// sharing one state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/flash_options.h"
#include "station/image/image_hash.h"
#include "station/serial/serial_format.h"
#include "station/serial/serial_numbers.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Writes each byte as two lower-case hex digits, high half first: 0x1f gives c >> 4 = 1 and c & 15
// = 15, so "1f". An empty vector gives "". The byte columns of the tables below are lower case
// because they are compared against this output.
std::string Hex(const std::vector<unsigned char>& vecBytes)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string strHex;
    for (const unsigned char c : vecBytes) {
        strHex += s_szDigits[c >> 4];
        strHex += s_szDigits[c & 15];
    }
    return strHex;
}

// --- Formats ---------------------------------------------------------------------------------

struct CFormatCase {
    // One row of the table: the format as written on the command line, the value as typed, the
    // bytes SerialBytes must write (in Hex's form) and the text SerialText must give back.
    const char* pszFormat;
    const char* pszValue;
    const char* pszBytes;  // hex
    // May differ from pszValue: ascii:8 pads "1234" to "00001234", and mac shows its digits in
    // upper case.
    const char* pszText;
};

// Lets gtest name a failing row by its format and value.
void PrintTo(const CFormatCase& c, std::ostream* pOut) { *pOut << c.pszFormat << " " << c.pszValue; }

class SerialFormatBytes : public testing::TestWithParam<CFormatCase> {};

// The format is parsed first, because the value is parsed against it (its range and syntax come
// from the format); then both outputs and the kept name are checked.
TEST_P(SerialFormatBytes, WritesTheNumberAsTheFormatSays)
{
    const CFormatCase& c = GetParam();
    CSerialFormat format;
    std::string strError;
    ASSERT_TRUE(ParseSerialFormat(c.pszFormat, format, strError)) << strError;
    std::uint64_t nValue = 0;
    ASSERT_TRUE(ParseSerialValue(c.pszValue, format, nValue, strError)) << strError;
    EXPECT_EQ(Hex(SerialBytes(format, nValue)), c.pszBytes);
    EXPECT_EQ(SerialText(format, nValue), c.pszText);
    // strName keeps the format exactly as given, e.g. "ascii:8", so it can be shown back to the
    // user.
    EXPECT_EQ(format.strName, c.pszFormat);
}

// Worked number: 16909060 is 0x01020304, so u32le writes the lowest byte first ("04030201") and
// u32be the highest first ("01020304"). ascii:N pads with '0' (byte 0x30) to N digits, so "1234"
// in ascii:8 becomes four 0x30 bytes then "1234". ascii:20 fits the largest u64 exactly, since it
// has 20 digits.
INSTANTIATE_TEST_SUITE_P(
    Serial, SerialFormatBytes,
    testing::Values(CFormatCase {"u32le", "16909060", "04030201", "16909060"},
                    CFormatCase {"u32be", "16909060", "01020304", "16909060"},
                    CFormatCase {"u32le", "4294967295", "ffffffff", "4294967295"},
                    CFormatCase {"u32be", "0", "00000000", "0"},
                    CFormatCase {"u64le", "72623859790382856", "0807060504030201", "72623859790382856"},
                    CFormatCase {"u64be", "72623859790382856", "0102030405060708", "72623859790382856"},
                    CFormatCase {"u64le", "18446744073709551615", "ffffffffffffffff", "18446744073709551615"},
                    CFormatCase {"ascii:8", "1234", "3030303031323334", "00001234"},
                    CFormatCase {"ascii:4", "1234", "31323334", "1234"},
                    CFormatCase {"ascii:1", "7", "37", "7"},
                    CFormatCase {"ascii:3", "007", "303037", "007"},
                    CFormatCase {"ascii:20", "18446744073709551615", "3138343436373434303733373039353531363135",
                                 "18446744073709551615"},
                    // Network order, shown in upper case whatever case it was given in.
                    CFormatCase {"mac", "02:00:00:00:1f:ff", "020000001fff", "02:00:00:00:1F:FF"},
                    CFormatCase {"mac", "FF:FF:FF:FF:FF:FF", "ffffffffffff", "FF:FF:FF:FF:FF:FF"},
                    CFormatCase {"mac", "00:00:00:00:00:01", "000000000001", "00:00:00:00:00:01"}));

// A format and value that must be refused; pszError is looked for as a part of the message, not as
// the whole of it.
struct CRefusedCase {
    const char* pszFormat;
    const char* pszValue;  // nullptr: the format itself is refused
    const char* pszError;
};

void PrintTo(const CRefusedCase& c, std::ostream* pOut) { *pOut << c.pszFormat << " " << (c.pszValue ? c.pszValue : ""); }

class SerialFormatRefuses : public testing::TestWithParam<CRefusedCase> {};

// With no value only the format is parsed, and that parse must fail; otherwise the format must be
// taken and the value refused.
TEST_P(SerialFormatRefuses, FormatOrValue)
{
    const CRefusedCase& c = GetParam();
    CSerialFormat format;
    std::string strError;
    if (!c.pszValue) {
        EXPECT_FALSE(ParseSerialFormat(c.pszFormat, format, strError));
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
        return;
    }
    ASSERT_TRUE(ParseSerialFormat(c.pszFormat, format, strError)) << strError;
    // Preset to 99 so the last check can see that a refused value leaves the output untouched.
    std::uint64_t nValue = 99;
    EXPECT_FALSE(ParseSerialValue(c.pszValue, format, nValue, strError));
    EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
    EXPECT_EQ(nValue, 99u) << "untouched";
}

// Format names are case-sensitive ("U32LE" is refused) and the ascii width takes plain digits from
// 1 to 20 only. Values are plain decimal: no sign, blank, prefix or empty text. The error gives
// the format's largest value: 4294967296 is one past u32 max and 1000 one past ascii:3's 999. A
// MAC is six two-digit groups split by colons; a bare number is refused however small.
INSTANTIATE_TEST_SUITE_P(
    Serial, SerialFormatRefuses,
    testing::Values(CRefusedCase {"u16le", nullptr, "invalid serial number format 'u16le'"},
                    CRefusedCase {"U32LE", nullptr, "invalid serial number format"},
                    CRefusedCase {"ascii:", nullptr, "invalid serial number format"},
                    CRefusedCase {"ascii:0", nullptr, "N from 1 to 20"},
                    CRefusedCase {"ascii:21", nullptr, "N from 1 to 20"},
                    CRefusedCase {"ascii:+4", nullptr, "invalid serial number format"},
                    CRefusedCase {"ascii:4x", nullptr, "invalid serial number format"},
                    CRefusedCase {"", nullptr, "invalid serial number format"},
                    // A secret pool's format is no serial number's: said so, not "invalid".
                    CRefusedCase {"hex:16", nullptr, "format 'hex:16' is a secret pool's alone (tarnwick-line pool import"},
                    CRefusedCase {"u32le", "4294967296", "does not fit u32le (at most 4294967295)"},
                    CRefusedCase {"u32be", "99999999999999999999999", "does not fit u32be"},
                    CRefusedCase {"u64le", "18446744073709551616", "does not fit u64le (at most 18446744073709551615)"},
                    CRefusedCase {"ascii:3", "1000", "does not fit ascii:3 (at most 999)"},
                    CRefusedCase {"ascii:8", "-1", "'-1' is not a decimal number"},
                    CRefusedCase {"u32le", "+1", "not a decimal number"},
                    CRefusedCase {"u32le", "12a", "not a decimal number"},
                    CRefusedCase {"u32le", " 1", "not a decimal number"},
                    CRefusedCase {"u32le", "0x10", "not a decimal number"},
                    CRefusedCase {"u32le", "", "not a decimal number"},
                    CRefusedCase {"mac", "02:00:00:00:10", "is not a MAC address (AA:BB:CC:DD:EE:FF)"},
                    CRefusedCase {"mac", "02-00-00-00-10-00", "is not a MAC address"},
                    CRefusedCase {"mac", "02:00:00:00:10:0g", "is not a MAC address"},
                    CRefusedCase {"mac", "02:00:00:00:10:+1", "is not a MAC address"},
                    CRefusedCase {"mac", "2199023259648", "is not a MAC address"}));

// A secret pool's value: its bytes, or a refusal that says what is wrong and never quotes it.
struct CSecretCase {
    // A hex:N pool format, one line of the pool, the bytes expected (lower case, as HexDigits
    // writes them; nullptr when the line is refused) and a part of the error.
    const char* pszFormat;
    const char* pszLine;
    const char* pszBytes;  // hex, lower case; nullptr: refused
    const char* pszError;
};

void PrintTo(const CSecretCase& c, std::ostream* pOut) { *pOut << c.pszFormat << " " << c.pszLine; }

class SecretValue : public testing::TestWithParam<CSecretCase> {};

// ParsePoolFormat must mark hex:N as a Secret kind. A line is either turned into bytes or refused;
// a refusal must not contain the line itself and must leave the output empty.
TEST_P(SecretValue, BytesOrARefusalThatNeverQuotesTheLine)
{
    const CSecretCase& c = GetParam();
    CSerialFormat format;
    std::string strError;
    ASSERT_TRUE(ParsePoolFormat(c.pszFormat, format, strError)) << strError;
    EXPECT_EQ(format.eKind, SerialKind::Secret);
    std::vector<unsigned char> vecBytes;
    if (c.pszBytes) {
        ASSERT_TRUE(ParseSecretValue(c.pszLine, format, vecBytes, strError)) << strError;
        EXPECT_EQ(HexDigits(vecBytes.data(), vecBytes.size()), c.pszBytes);
        return;
    }
    EXPECT_FALSE(ParseSecretValue(c.pszLine, format, vecBytes, strError));
    EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
    // The line is a secret, so its text must not show up anywhere in the error.
    EXPECT_EQ(strError.find(c.pszLine), std::string::npos) << "the line quoted: " << strError;
    EXPECT_TRUE(vecBytes.empty());
}

// hex:N takes exactly 2N hex digits of either case and gives them back in lower case. hex:4 needs
// 8 characters, so "00a1b2" (6) is refused with both counts in the message. Signs, prefixes and
// blanks are refused even at the right length.
INSTANTIATE_TEST_SUITE_P(
    Serial, SecretValue,
    testing::Values(CSecretCase {"hex:4", "00a1B2ff", "00a1b2ff", nullptr},
                    CSecretCase {"hex:1", "7F", "7f", nullptr},
                    CSecretCase {"hex:16", "009e604a6e419cd6a010ed980eea3d8a", "009e604a6e419cd6a010ed980eea3d8a", nullptr},
                    CSecretCase {"hex:4", "00a1b2", nullptr, "not 8 hex digits (hex:4: 4 bytes), but 6 characters"},
                    CSecretCase {"hex:4", "00a1b2ff00", nullptr, "not 8 hex digits"},
                    CSecretCase {"hex:4", "00a1b2fg", nullptr, "not hex digits alone"},
                    CSecretCase {"hex:4", "0x a1b2f", nullptr, "not hex digits alone"},
                    CSecretCase {"hex:4", "-1a1b2ff", nullptr, "not hex digits alone"},
                    CSecretCase {"hex:4", "+1a1b2ff", nullptr, "not hex digits alone"}));

// A secret width runs from 1 to 64 bytes. A secret has no bytes of its own, so SerialBytes gives
// nothing and SerialText gives "#" and the number. ParsePoolFormat also takes the serial number
// formats.
TEST(SecretFormat, FromOneToSixtyFourBytesAndNoNumbersBytes)
{
    CSerialFormat format;
    std::string strError;
    EXPECT_TRUE(ParsePoolFormat("hex:64", format, strError)) << strError;
    EXPECT_EQ(format.nWidth, 64u);
    EXPECT_TRUE(SerialBytes(format, 5).empty()) << "a secret's bytes are the pool's, never a number's";
    EXPECT_EQ(SerialText(format, 5), "#5");
    // An empty, signed, trailing-text or out-of-range width gets the same message.
    for (const char* psz : {"hex:0", "hex:65", "hex:", "hex:+4", "hex:4x"}) {
        EXPECT_FALSE(ParsePoolFormat(psz, format, strError)) << psz;
        EXPECT_NE(strError.find("hex:N with N from 1 to 64"), std::string::npos) << strError;
    }
    EXPECT_TRUE(ParsePoolFormat("mac", format, strError)) << "a pool's format is any serial number's too";
}

// --- The options ------------------------------------------------------------------------------

struct COptionCase {
    // One command line for ParseFlashOptions. pszError is nullptr when the line must be taken;
    // otherwise it is a part of the expected error. The defaults are what a taken line yields for
    // whatever the row leaves unset: offset 0, u32le, start 0 and no list.
    const char* pszName;
    std::vector<std::string> vecArgs;
    const char* pszError;  // nullptr: taken
    std::uint64_t nOffset = 0;
    const char* pszFormat = "u32le";
    std::uint64_t nStart = 0;
    const char* pszList = "";
};

void PrintTo(const COptionCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SerialOptions : public testing::TestWithParam<COptionCase> {};

// "fw.spb" is put last as a trailing argument. ParseFlashOptions must succeed exactly when the row
// expects no error; only then are the serial fields compared.
TEST_P(SerialOptions, TakesOrRefusesTheLine)
{
    const COptionCase& c = GetParam();
    std::vector<std::string> vecArgs = c.vecArgs;
    vecArgs.push_back("fw.spb");
    CFlashOptions options;
    std::string strError;
    ASSERT_EQ(ParseFlashOptions(vecArgs, options, strError), c.pszError == nullptr) << strError;
    if (c.pszError) {
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
        return;
    }
    EXPECT_TRUE(options.bSerial);
    EXPECT_EQ(options.serial.nOffset, c.nOffset);
    EXPECT_EQ(options.serial.format.strName, c.pszFormat);
    EXPECT_EQ(options.serial.nStart, c.nStart);
    EXPECT_EQ(options.serial.strList, c.pszList);
}

// Offsets may be decimal or 0x hex, and "--opt=value" works as well as "--opt value". "@FILE"
// gives a list and leaves start at 0. START is checked once all options are read, so
// FormatAfterStart fails even though its format comes later. StartTooBig fails against the default
// u32le. Station mode needs a state file, and every other serial option needs --serial-number.
INSTANTIATE_TEST_SUITE_P(
    Serial, SerialOptions,
    testing::Values(
        COptionCase {"StartDecimalOffset", {"--serial-number", "1000", "--serial-at", "256"}, nullptr, 256, "u32le", 1000},
        COptionCase {"HexOffsetAndFormat",
                     {"--serial-number=42", "--serial-at=0x1F00", "--serial-format", "ascii:6"},
                     nullptr, 0x1f00, "ascii:6", 42},
        // START is checked against the format however the options are ordered.
        COptionCase {"FormatAfterStart", {"--serial-number", "1000", "--serial-format", "ascii:3", "--serial-at", "0"},
                     "does not fit ascii:3"},
        COptionCase {"List", {"--serial-number", "@numbers.txt", "--serial-at", "8", "--serial-format", "u64be"}, nullptr,
                     8, "u64be", 0, "numbers.txt"},
        COptionCase {"StationWithState",
                     {"--station", "--serial-number", "5", "--serial-at", "0", "--serial-state", "line.state"},
                     nullptr, 0, "u32le", 5},
        COptionCase {"StationWithoutState", {"--station", "--serial-number", "5", "--serial-at", "0"},
                     "--serial-number in a station needs --serial-state FILE"},
        COptionCase {"EnterStationWithoutState", {"--station=enter", "--serial-number", "5", "--serial-at", "0"},
                     "needs --serial-state"},
        COptionCase {"NoOffset", {"--serial-number", "5"}, "--serial-number needs --serial-at OFFSET"},
        COptionCase {"AtAlone", {"--serial-at", "5"}, "--serial-at needs --serial-number"},
        COptionCase {"FormatAlone", {"--serial-format", "u32be"}, "--serial-format needs --serial-number"},
        COptionCase {"StateAlone", {"--serial-state", "s"}, "--serial-state needs --serial-number"},
        COptionCase {"BadOffset", {"--serial-number", "5", "--serial-at", "-4"}, "invalid --serial-at '-4'"},
        COptionCase {"BadHexOffset", {"--serial-number", "5", "--serial-at", "0x"}, "invalid --serial-at '0x'"},
        COptionCase {"OffsetWithText", {"--serial-number", "5", "--serial-at", "12k"}, "invalid --serial-at"},
        COptionCase {"BadFormat", {"--serial-number", "5", "--serial-at", "0", "--serial-format", "u24le"},
                     "invalid serial number format 'u24le'"},
        COptionCase {"SecretFormat", {"--serial-number", "5", "--serial-at", "0", "--serial-format", "hex:16"},
                     "format 'hex:16' is a secret pool's alone"},
        COptionCase {"StartTooBig", {"--serial-number", "4294967296", "--serial-at", "0"},
                     "invalid --serial-number: serial number 4294967296 does not fit u32le"},
        COptionCase {"ListWithoutFile", {"--serial-number", "@", "--serial-at", "0"}, "invalid --serial-number '@'"},
        COptionCase {"EmptyNumber", {"--serial-number=", "--serial-at", "0"}, "'--serial-number' needs a value"},
        // The line's database: pools by name and offset, only with the database that holds them.
        COptionCase {"PoolWithoutLineDb", {"--pool", "serials@0"}, "--pool needs --line-db CONNINFO"},
        // An outbox holds records for the line's database alone. (Without a pool a station only
        // records its boards there: FlashSlots.EachSlotHasAnOutboxOfItsOwn.)
        COptionCase {"OutboxWithoutLineDb", {"--outbox", "o.jsonl"}, "--outbox needs --line-db CONNINFO"},
        COptionCase {"PoolWithoutOffset", {"--line-db", "service=line3", "--pool", "serials"}, "invalid --pool 'serials'"},
        COptionCase {"PoolBadName", {"--line-db", "service=line3", "--pool", "a b@0"}, "invalid --pool 'a b@0'"},
        COptionCase {"PoolBadOffset", {"--line-db", "service=line3", "--pool", "serials@0x"}, "invalid --pool"},
        COptionCase {"PoolTwice", {"--line-db", "x", "--pool", "a@1", "--pool", "a@2"}, "pool 'a' given twice"}),
    [](const testing::TestParamInfo<COptionCase>& info) { return std::string(info.param.pszName); });

// Pools stay in the order given, each with its offset in hex or decimal. Pools alone do not turn
// on bSerial.
TEST(LineDbOptions, PoolsInTheirOrderWithTheirOffsets)
{
    CFlashOptions options;
    std::string strError;
    ASSERT_TRUE(ParseFlashOptions({"--line-db", "service=line3", "--pool", "serials@0x10", "--pool=macs@256", "fw.spb"},
                                  options, strError))
        << strError;
    EXPECT_FALSE(options.bSerial);
    EXPECT_EQ(options.strLineDb, "service=line3");
    ASSERT_EQ(options.vecPools.size(), 2u);
    EXPECT_EQ(options.vecPools[0].strPool, "serials");
    EXPECT_EQ(options.vecPools[0].nOffset, 0x10u);
    EXPECT_EQ(options.vecPools[1].strPool, "macs");
    EXPECT_EQ(options.vecPools[1].nOffset, 256u);
}

// --- Handing out, using up, giving back ----------------------------------------------------

// One step of a line's boards: 'T' takes the next number (expected: nValue; ~0: none left), 'U'
// uses up the number of the step nStep took, 'B' gives it back.
struct CStep {
    // 'T' (take), 'U' (use up) or 'B' (give back).
    char cOp;
    // For 'T', the value expected, or kNone when no number is left. For 'U' and 'B', the index of
    // the step whose ticket is settled. Every step counts toward that index, because settle steps
    // push a ticket too.
    std::uint64_t n;
};
// All bits set; it stands in for the value whenever Take fails.
constexpr std::uint64_t kNone = ~std::uint64_t {0};

// A named run of steps. vecList's lines are written to a file, each followed by "\n".
struct CAllocCase {
    const char* pszName;
    const char* pszFormat;
    std::uint64_t nStart;
    std::vector<std::string> vecList;  // empty: numbers from nStart
    std::vector<CStep> vecSteps;
};

void PrintTo(const CAllocCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// Each case runs twice, with and without a state file. m_dir gives each test a scratch directory
// of its own.
class SerialHandOut : public testing::TestWithParam<std::tuple<CAllocCase, bool>> {
protected:
    CScratchDir m_dir {"serial-"};
};

// The same steps in this object alone and through a state file: the same numbers.
TEST_P(SerialHandOut, UsedOnlyByProgrammedBoardsGivenBackToTheNext)
{
    const auto& [c, bStateFile] = GetParam();
    CSerialSettings settings;
    std::string strError;
    ASSERT_TRUE(ParseSerialFormat(c.pszFormat, settings.format, strError));
    settings.nStart = c.nStart;
    // A non-empty list replaces counting from nStart; the row's lines go into the file as given,
    // with the blank line and the "\r".
    if (!c.vecList.empty()) {
        std::string strList;
        for (const std::string& strLine : c.vecList)
            strList += strLine + "\n";
        WriteBinaryFile(m_dir.Path() / "list.txt", strList);
        settings.strList = (m_dir.Path() / "list.txt").string();
    }
    // Without strState the numbers live in this object alone.
    if (bStateFile)
        settings.strState = (m_dir.Path() / "line.state").string();
    CSerialNumbers serials(settings);
    ASSERT_TRUE(serials.Open(strError)) << strError;
    std::vector<CSerialTicket> vecTaken;
    // Every step pushes exactly one ticket into vecTaken, a default one when a take fails or a
    // step settles, so step indexes and vector indexes stay equal.
    for (std::size_t i = 0; i < c.vecSteps.size(); ++i) {
        const CStep& step = c.vecSteps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (step.cOp == 'T') {
            CSerialTicket ticket;
            // When Take fails, its error must say that every number has been handed out.
            const bool bTaken = serials.Take(ticket, strError);
            EXPECT_EQ(bTaken ? ticket.nValue : kNone, step.n) << strError;
            if (!bTaken) {
                EXPECT_NE(strError.find("has been handed out"), std::string::npos) << strError;
            }
            vecTaken.push_back(ticket);
        } else {
            ASSERT_LT(step.n, vecTaken.size());
            // Settle with true uses the number up for good; with false it gives the number back
            // for a later Take.
            EXPECT_TRUE(serials.Settle(vecTaken[step.n], step.cOp == 'U', strError)) << strError;
            vecTaken.push_back({});
        }
    }
}

// FailedBoardsNumberGoesToTheNext: steps 0 and 1 take 1000 and 1001, 'B' 0 gives back 1000, so the
// next take gets 1000 again, then 1002, and 'U' 1 uses 1001. SmallestGivenBackFirst: 9 and then 7
// are given back, and the next takes are 7, 9, then the new 10. RunsOutAtTheFormatsEnd: after u32
// max nothing is left until 4294967295 (step 1) is given back, and then it is taken once more.
// ListInItsOrder: the blank line is skipped, "9\r" reads as 9, and the given-back 700 comes again
// before 9.
INSTANTIATE_TEST_SUITE_P(
    Serial, SerialHandOut,
    testing::Combine(
        testing::Values(
            CAllocCase {"UsedNumbersGoOn", "u32le", 1000, {}, {{'T', 1000}, {'U', 0}, {'T', 1001}, {'U', 2}, {'T', 1002}}},
            CAllocCase {"FailedBoardsNumberGoesToTheNext",
                        "u32le",
                        1000,
                        {},
                        {{'T', 1000}, {'T', 1001}, {'B', 0}, {'T', 1000}, {'T', 1002}, {'U', 1}}},
            CAllocCase {"SmallestGivenBackFirst",
                        "u32be",
                        7,
                        {},
                        {{'T', 7}, {'T', 8}, {'T', 9}, {'B', 2}, {'B', 0}, {'T', 7}, {'T', 9}, {'T', 10}}},
            CAllocCase {"RunsOutAtTheFormatsEnd",
                        "u32le",
                        4294967294,
                        {},
                        {{'T', 4294967294}, {'T', 4294967295}, {'T', kNone}, {'B', 1}, {'T', 4294967295}, {'T', kNone}}},
            CAllocCase {"U64ToItsLast",
                        "u64le",
                        18446744073709551614u,
                        {},
                        {{'T', 18446744073709551614u}, {'T', 18446744073709551615u}, {'T', kNone}}},
            CAllocCase {"AsciiToNines", "ascii:2", 98, {}, {{'T', 98}, {'T', 99}, {'T', kNone}}},
            CAllocCase {"ListInItsOrder",
                        "u32le",
                        0,
                        {"700", "", "30", "9\r"},
                        {{'T', 700}, {'T', 30}, {'B', 0}, {'T', 700}, {'T', 9}, {'T', kNone}, {'B', 4}, {'T', 9}}}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<CAllocCase, bool>>& info) {
        // The case name plus _StateFile or _InMemory, so each pair shows up as two tests.
        return std::string(std::get<0>(info.param).pszName) + (std::get<1>(info.param) ? "_StateFile" : "_InMemory");
    });

// Serial settings that keep their state in a file in a scratch directory, and a reader for that
// file.
class SerialState : public testing::Test {
protected:
    CSerialSettings Settings(std::uint64_t nStart = 1000) const
    {
        CSerialSettings settings;
        settings.nStart = nStart;
        settings.strState = m_state.string();
        return settings;
    }
    // With exceptions off, text that fails to parse gives a discarded value instead of throwing,
    // so a comparison fails rather than the test crashing.
    nlohmann::json StateOnDisk() const { return nlohmann::json::parse(ReadBinaryFile(m_state), nullptr, false); }

    CScratchDir m_dir {"serial-"};
    // Declared after m_dir, so it is built after m_dir and can use its path.
    fs::path m_state = m_dir.Path() / "line.state";
};

// A program that stops (or a machine that dies) with a board running: the next start goes on
// where it stopped, hands out what was given back first, and never again the number of the board
// that never ended.
TEST_F(SerialState, SurvivesARestartAndSkipsOnlyTheNumberOfABoardCutShort)
{
    std::string strError;
    {
        CSerialNumbers first(Settings());
        ASSERT_TRUE(first.Open(strError)) << strError;
        // a, b and c get 1000, 1001 and 1002; a is used up, b is given back and c is never
        // settled.
        CSerialTicket a, b, c;
        ASSERT_TRUE(first.Take(a, strError) && first.Take(b, strError) && first.Take(c, strError)) << strError;
        ASSERT_TRUE(first.Settle(a, true, strError) && first.Settle(b, false, strError)) << strError;
        // c's board is running when the machine dies: nothing more is written.
    }
    // Compared as JSON values, so key order and spacing do not matter: next is 1003, 1001 waits to
    // be given again, and 1002 is still recorded as handed out.
    EXPECT_EQ(StateOnDisk(), nlohmann::json::parse(R"({"schema":1,"kind":"count","first":1000,"next":1003,
                                                       "given_back":[1001],"handed_out":[1002]})"));
    // A second object on the same file: 1001 comes first as the given-back number, then 1003 and
    // 1004 from next; 1002 is never handed out again.
    CSerialNumbers second(Settings());
    ASSERT_TRUE(second.Open(strError)) << strError;
    std::vector<std::uint64_t> vecValues;
    for (int i = 0; i < 3; ++i) {
        CSerialTicket ticket;
        ASSERT_TRUE(second.Take(ticket, strError)) << strError;
        vecValues.push_back(ticket.nValue);
    }
    EXPECT_EQ(vecValues, (std::vector<std::uint64_t> {1001, 1003, 1004}));
    // None of the three was settled, so all of them join 1002 in handed_out.
    EXPECT_EQ(StateOnDisk()["handed_out"], nlohmann::json::parse("[1001,1002,1003,1004]"));
    // Updates go through a ".tmp" file that is renamed over the state; none must be left behind.
    EXPECT_FALSE(fs::exists(m_state.string() + ".tmp")) << "renamed over the state";
}

// pszError is a part of the message; "" for the folder accepts any message that starts with the
// path.
struct CBadStateCase {
    const char* pszName;
    const char* pszText;  // the file as found; nullptr: a folder in its place
    // Gives the settings a list, so the state must be of the list kind.
    bool bList;
    const char* pszError;
};

void PrintTo(const CBadStateCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SerialBadState : public SerialState, public testing::WithParamInterface<CBadStateCase> {};

// Open must fail with an error that starts with "path: ", Take must hand out nothing afterwards,
// and a file that was found must be left byte for byte as it was.
TEST_P(SerialBadState, IsRefusedAndLeftAsItWas)
{
    const CBadStateCase& c = GetParam();
    if (c.pszText)
        WriteBinaryFile(m_state, c.pszText);
    else
        fs::create_directory(m_state);
    CSerialSettings settings = Settings();
    if (c.bList) {
        WriteBinaryFile(m_dir.Path() / "list.txt", "5\n6\n");
        settings.strList = (m_dir.Path() / "list.txt").string();
    }
    CSerialNumbers serials(settings);
    std::string strError;
    EXPECT_FALSE(serials.Open(strError));
    // rfind from position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(strError.rfind(m_state.string() + ": ", 0), 0u) << strError;
    EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
    CSerialTicket ticket;
    EXPECT_FALSE(serials.Take(ticket, strError)) << "nothing handed out from a state not understood";
    if (c.pszText) {
        EXPECT_EQ(ReadBinaryFile(m_state), c.pszText);
    }
}

// Empty, cut-short, non-JSON, negative, duplicated-given-back and other-schema files all get the
// same message. A START mismatch names both values (5 and 1000). A count state used for a list, or
// a list state used for a START, is refused either way.
INSTANTIATE_TEST_SUITE_P(
    Serial, SerialBadState,
    testing::Values(
        CBadStateCase {"Empty", "", false, "not a serial number state this program wrote"},
        CBadStateCase {"CutShort", R"({"schema":1,"kind":"count","first":1000,"ne)", false, "not a serial number state"},
        CBadStateCase {"NotJson", "1003\n", false, "not a serial number state"},
        CBadStateCase {"NegativeNext", R"({"schema":1,"kind":"count","first":1000,"next":-1,"given_back":[],"handed_out":[]})",
                       false, "not a serial number state"},
        CBadStateCase {"TwiceGivenBack",
                       R"({"schema":1,"kind":"count","first":1000,"next":1003,"given_back":[1001,1001],"handed_out":[]})",
                       false, "not a serial number state"},
        CBadStateCase {"OtherSchema", R"({"schema":2,"kind":"count","first":1000,"next":1003,"given_back":[],"handed_out":[]})",
                       false, "not a serial number state"},
        CBadStateCase {"OtherStart", R"({"schema":1,"kind":"count","first":5,"next":9,"given_back":[],"handed_out":[]})", false,
                       "it was begun with START 5, not 1000"},
        CBadStateCase {"ListStateForStart", R"({"schema":1,"kind":"list","first":0,"next":1,"given_back":[],"handed_out":[]})",
                       false, "holds the state of a list of numbers"},
        CBadStateCase {"StartStateForList",
                       R"({"schema":1,"kind":"count","first":1000,"next":1001,"given_back":[],"handed_out":[]})", true,
                       "holds the state of numbers from a START"},
        CBadStateCase {"Folder", nullptr, false, ""}),
    [](const testing::TestParamInfo<CBadStateCase>& info) { return std::string(info.param.pszName); });

// pszError is appended to the list's path to give the whole expected message, which is compared
// exactly.
struct CBadListCase {
    const char* pszName;
    const char* pszList;
    const char* pszError;
};

void PrintTo(const CBadListCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SerialBadList : public testing::TestWithParam<CBadListCase> {};

// ascii:4 makes 9999 the largest value a list line may hold.
TEST_P(SerialBadList, IsRefusedWithItsLine)
{
    const CBadListCase& c = GetParam();
    CScratchDir dir("serial-");
    const fs::path list = dir.Path() / "list.txt";
    WriteBinaryFile(list, c.pszList);
    CSerialSettings settings;
    std::string strError;
    ASSERT_TRUE(ParseSerialFormat("ascii:4", settings.format, strError));
    settings.strList = list.string();
    CSerialNumbers serials(settings);
    EXPECT_FALSE(serials.Open(strError));
    EXPECT_EQ(strError, list.string() + c.pszError);
}

INSTANTIATE_TEST_SUITE_P(
    Serial, SerialBadList,
    testing::Values(CBadListCase {"TooLong", "1\n2\n12345\n", ": line 3: serial number 12345 does not fit ascii:4 (at most 9999)"},
                    CBadListCase {"NotANumber", "1\n\nA7\n", ": line 3: 'A7' is not a decimal number"},
                    CBadListCase {"Blanks", "1\n 2\n", ": line 2: ' 2' is not a decimal number"},
                    CBadListCase {"Twice", "10\n11\n010\n", ": line 3: 010 is on line 1 too (a number is handed out once)"}),
    [](const testing::TestParamInfo<CBadListCase>& info) { return std::string(info.param.pszName); });

// Several processes (the slots of a station, stations beside it) hand out numbers from one state
// file at once, each giving back every third: every number from START up is used by exactly one
// board, none twice, none lost.
TEST_F(SerialState, ProcessesSharingTheFileNeverGetOneNumberTwice)
{
    // Six processes each run forty boards against the same state file.
    constexpr int kProcesses = 6;
    constexpr int kBoards = 40;
    std::string strError;
    std::vector<fs::path> vecOut;
    std::vector<pid_t> vecPids;
    for (int p = 0; p < kProcesses; ++p) {
        vecOut.push_back(m_dir.Path() / ("used-" + std::to_string(p)));
        // Each child opens its own CSerialNumbers on the same file and writes the numbers it used,
        // or "failed: " and the error, to its own output file. _exit ends the child without
        // running atexit handlers or flushing the parent's copied stdio buffers.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CSerialNumbers serials(Settings());
            std::string strUsed;
            bool bOk = serials.Open(strError);
            for (int i = 0; bOk && i < kBoards; ++i) {
                CSerialTicket ticket;
                bOk = serials.Take(ticket, strError);
                // Boards 2, 5, ..., 38 (13 of the 40) give their number back and the other 27 use
                // it.
                const bool bUsed = i % 3 != 2;
                bOk = bOk && serials.Settle(ticket, bUsed, strError);
                if (bOk && bUsed)
                    strUsed += std::to_string(ticket.nValue) + "\n";
            }
            WriteBinaryFile(vecOut.back(), bOk ? strUsed : "failed: " + strError);
            ::_exit(bOk ? 0 : 1);
        }
        vecPids.push_back(pid);
    }
    for (const pid_t pid : vecPids) {
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    // A multiset keeps repeats, so its size against a set's size shows whether any number was used
    // twice.
    std::multiset<std::uint64_t> setUsed;
    for (const fs::path& out : vecOut) {
        const std::string strText = ReadBinaryFile(out);
        ASSERT_EQ(strText.find("failed"), std::string::npos) << strText;
        std::size_t nAt = 0;
        for (std::size_t nEnd; (nEnd = strText.find('\n', nAt)) != std::string::npos; nAt = nEnd + 1)
            setUsed.insert(std::stoull(strText.substr(nAt, nEnd - nAt)));
    }
    const nlohmann::json state = StateOnDisk();
    // 6 × (40 − 40/3) = 6 × 27 = 162 numbers used in all.
    const std::size_t nUsed = kProcesses * (kBoards - kBoards / 3);
    ASSERT_EQ(setUsed.size(), nUsed);
    // Each used number once, and with those given back at the end, every number from START to
    // the state's next.
    std::set<std::uint64_t> setAll(setUsed.begin(), setUsed.end());
    EXPECT_EQ(setAll.size(), setUsed.size()) << "a number used twice";
    // A given-back number that was also used fails to insert.
    for (const auto& given : state["given_back"])
        EXPECT_TRUE(setAll.insert(given.get<std::uint64_t>()).second) << "given back and used: " << given;
    // Every ticket was settled, so none may still be listed as handed out.
    EXPECT_TRUE(state["handed_out"].empty()) << state.dump();
    const std::uint64_t nNext = state["next"].get<std::uint64_t>();
    // With nothing lost, the used and given-back numbers fill exactly 1000 up to next − 1: next −
    // 1000 of them, from 1000 to next − 1.
    EXPECT_EQ(setAll.size(), nNext - 1000) << "a number lost";
    EXPECT_EQ(*setAll.begin(), 1000u);
    EXPECT_EQ(*setAll.rbegin(), nNext - 1);
}

}  // namespace
