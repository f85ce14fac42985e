// The mode string assembled from the tables, and the platform's reading of it: Win32's own
// BuildCommDCBA, or our parser where Win32 is absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/serial_port.h"

namespace {

// One row of the assembly table: port index counted from 0 (2 gives COM3), flag bits, baud table
// index, and the exact string expected back.
struct AssemblyCase {
    const char* pszName;
    int nPort;
    unsigned nFlags;
    int nBaud;
    const char* pszMode;
};

// Googletest finds this overload when printing a parameter, so failure messages show the case's
// name instead of a dump of its bytes.
void PrintTo(const AssemblyCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class ModeStringAssembly : public testing::TestWithParam<AssemblyCase> {};

TEST_P(ModeStringAssembly, FromTheTables)
{
    // 32 bytes is ample here: the longest expected string, "COM1:115200,n,8,1", needs 18 with its
    // terminator.
    char szMode[32];
    BuildModeString(szMode, GetParam().nPort, GetParam().nFlags, GetParam().nBaud);
    EXPECT_STREQ(szMode, GetParam().pszMode);
}

// Flag cases: 0x08 alone gives odd parity, 0x18 even, 0x10 without 0x08 none, 0x05 seven data bits
// with two stop bits; 0xFFFFFFE2 sets every bit but those four and changes nothing. Baud indexes 7
// and -1 both fall back to 9600. Names become test-name suffixes, hence "Minus1" rather than a
// dash.
INSTANTIATE_TEST_SUITE_P(
    ModeString, ModeStringAssembly,
    testing::Values(AssemblyCase {"Com3At115200", 2, 2, BAUD_115200, "COM3:115200,n,8,1"},
                    AssemblyCase {"Com1At1200", 0, 2, BAUD_1200, "COM1:1200,n,8,1"},
                    AssemblyCase {"Com9At38400", 8, 0, BAUD_38400, "COM9:38400,n,8,1"},
                    AssemblyCase {"BaudIndex7Is9600", 0, 0, 7, "COM1:9600,n,8,1"},
                    AssemblyCase {"BaudIndexMinus1Is9600", 0, 0, -1, "COM1:9600,n,8,1"},
                    AssemblyCase {"EvenParity", 0, 0x18, BAUD_115200, "COM1:115200,E,8,1"},
                    AssemblyCase {"OddParity", 0, 0x08, BAUD_115200, "COM1:115200,O,8,1"},
                    AssemblyCase {"SevenDataTwoStop", 0, 0x05, BAUD_115200, "COM1:115200,n,7,2"},
                    AssemblyCase {"EvenWithoutParityIsNone", 0, 0x10, BAUD_115200, "COM1:115200,n,8,1"},
                    AssemblyCase {"OtherBitsIgnored", 0, 0xFFFFFFE2u, BAUD_115200, "COM1:115200,n,8,1"}),
    [](const testing::TestParamInfo<AssemblyCase>& info) { return std::string(info.param.pszName); });

// The platform's mode-string parser: what the port's Open hands the mode string to.
bool ParseWithThePlatform(const char* pszMode, SerialLineSettings* pLine)
{
#ifdef _WIN32
    // Only BaudRate, ByteSize, Parity and StopBits are copied out of the zeroed DCB; every other
    // field goes unchecked.
    DCB dcb {};
    if (!BuildCommDCBA(pszMode, &dcb))
        return false;
    *pLine = {dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits};
    return true;
#else
    // Without Win32, the project's own parser reads the same string into the same four fields.
    return ParseModeString(pszMode, pLine);
#endif
}

// Expected results in Win32 numbering, so one table checks both BuildCommDCBA and the fallback
// parser.
struct ReadingCase {
    const char* pszName;
    int nPort;
    unsigned nFlags;
    int nBaud;
    std::uint32_t dwBaud;
    unsigned char byParity;  // 0 none, 1 odd, 2 even (the Win32 values)
    unsigned char byData;
    unsigned char byStop;    // 0 one, 1 one and a half, 2 two
};

void PrintTo(const ReadingCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class ModeStringReading : public testing::TestWithParam<ReadingCase> {};

TEST_P(ModeStringReading, GivesTheLineSettings)
{
    char szMode[32];
    BuildModeString(szMode, GetParam().nPort, GetParam().nFlags, GetParam().nBaud);
    SerialLineSettings line {};
    // ASSERT ends the case when parsing fails, since the fields would then mean nothing; szMode is
    // streamed so the failing string shows.
    ASSERT_TRUE(ParseWithThePlatform(szMode, &line)) << szMode;
    EXPECT_EQ(line.BaudRate, GetParam().dwBaud) << szMode;
    EXPECT_EQ(line.Parity, GetParam().byParity) << szMode;
    EXPECT_EQ(line.ByteSize, GetParam().byData) << szMode;
    EXPECT_EQ(line.StopBits, GetParam().byStop) << szMode;
}

// Traced: SevenDataTwoStop assembles "COM1:115200,n,7,2", which must read back as parity 0,
// ByteSize 7, StopBits 2.
INSTANTIATE_TEST_SUITE_P(ModeString, ModeStringReading,
                         testing::Values(ReadingCase {"Com3At115200", 2, 2, BAUD_115200, 115200, 0, 8, 0},
                                         ReadingCase {"UnknownBaudIs9600", 0, 0, 7, 9600, 0, 8, 0},
                                         ReadingCase {"EvenParity", 0, 0x18, BAUD_115200, 115200, 2, 8, 0},
                                         ReadingCase {"OddParity", 0, 0x08, BAUD_115200, 115200, 1, 8, 0},
                                         ReadingCase {"SevenDataTwoStop", 0, 0x05, BAUD_115200, 115200, 0, 7, 2},
                                         ReadingCase {"Com9At1200", 8, 0, BAUD_1200, 1200, 0, 8, 0}),
                         [](const testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.pszName); });

#ifndef _WIN32
// Our parser stands in for BuildCommDCBA only where Win32 is absent: what else it accepts and
// what it refuses.
TEST(ModeString, ParsedIntoLineSettings)
{
    struct Case {
        const char* pszMode;
        std::uint32_t dwBaud;
        unsigned char byParity;
        unsigned char byData;
        unsigned char byStop;
    };
    // Forms the assembler never writes but the parser takes: uppercase parity, 1.5 stop bits, five
    // data bits, and no "COMn:" prefix.
    const Case aCases[] = {
        {"COM3:115200,n,8,1", 115200, SERIAL_NOPARITY, 8, SERIAL_ONESTOPBIT},
        {"COM1:9600,E,7,2", 9600, SERIAL_EVENPARITY, 7, SERIAL_TWOSTOPBITS},
        {"COM1:1200,O,8,1.5", 1200, SERIAL_ODDPARITY, 8, SERIAL_ONE5STOPBITS},
        {"19200,N,5,1", 19200, SERIAL_NOPARITY, 5, SERIAL_ONESTOPBIT},
    };
    for (const auto& c : aCases) {
        SerialLineSettings line {};
        ASSERT_TRUE(ParseModeString(c.pszMode, &line)) << c.pszMode;
        EXPECT_EQ(line.BaudRate, c.dwBaud) << c.pszMode;
        EXPECT_EQ(line.Parity, c.byParity) << c.pszMode;
        EXPECT_EQ(line.ByteSize, c.byData) << c.pszMode;
        EXPECT_EQ(line.StopBits, c.byStop) << c.pszMode;
    }
    // Each is refused: nothing after the colon, a non-numeric baud, an unknown parity letter, nine
    // data bits, three stop bits, a missing stop field, a zero baud, a trailing comma.
    for (const char* pszBad : {"COM1:", "COM1:fast,n,8,1", "COM1:9600,x,8,1", "COM1:9600,n,9,1", "COM1:9600,n,8,3",
                               "COM1:9600,n,8", "COM1:0,n,8,1", "COM1:9600,n,8,1,"}) {
        // Each refused string starts from zeroed settings, so only the return value is checked.
        SerialLineSettings line {};
        EXPECT_FALSE(ParseModeString(pszBad, &line)) << pszBad;
    }
}
#endif

}  // namespace
