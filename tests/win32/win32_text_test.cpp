// The text helpers of the Windows build: UTF-8 to UTF-16 and back as the system converts, and the
// system's text for an error code as the error messages quote it.
#include <gtest/gtest.h>

#include <windows.h>

#include <iterator>
#include <string>
#include <type_traits>

#include "platform/win32_text.h"
#include "tests/win32/wine.h"

namespace {

// The code units of a text, those outside printable ASCII as escapes, so that a failure shows
// what differs.
template <typename String>
std::string Escaped(const String& str)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    for (const auto c : str) {
        const auto n = static_cast<unsigned long>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
        if (n >= 0x20 && n < 0x7F) {
            strOut += static_cast<char>(n);
            continue;
        }
        strOut += sizeof c == 1 ? "\\x" : "\\u";
        for (int nShift = sizeof c == 1 ? 4 : 12; nShift >= 0; nShift -= 4)
            strOut += kHex[(n >> nShift) & 0xF];
    }
    return strOut;
}

// Which way a case is converted: valid text both ways and back unchanged; invalid input one way,
// to U+FFFD.
enum class Way { Both, ToWide, ToUtf8 };

struct CTextCase {
    const char* pszName;
    Way eWay;
    std::string strUtf8;
    std::wstring strWide;
};

TEST(Win32TextTest, ValidTextCrossesUnchangedAndInvalidBecomesReplacementCharacters)
{
    const CTextCase aCases[] = {
        {"empty", Way::Both, "", L""},
        {"ASCII", Way::Both, "COM12: USB Serial Port", L"COM12: USB Serial Port"},
        {"umlauts", Way::Both, "J\xC3\xB6rg, M\xC3\xBCnchen", L"J\u00F6rg, M\u00FCnchen"},
        {"CJK", Way::Both, "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
        {"emoji as a surrogate pair", Way::Both, "ok \xF0\x9F\x98\x80", L"ok \xD83D\xDE00"},
        {"NUL inside", Way::Both, std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"byte never in UTF-8", Way::ToWide, "x\xFFz", L"x\uFFFDz"},
        {"continuation byte alone", Way::ToWide, "x\x80z", L"x\uFFFDz"},
        {"sequence cut off at the end", Way::ToWide, "ab\xC3", L"ab\uFFFD"},
        {"high surrogate alone", Way::ToUtf8, "x\xEF\xBF\xBDz", L"x\xD800z"},
        {"low surrogate alone", Way::ToUtf8, "\xEF\xBF\xBD", L"\xDC00"},
        {"pair in the wrong order", Way::ToUtf8, "\xEF\xBF\xBD\xEF\xBF\xBD", L"\xDE00\xD83D"},
    };
    for (const CTextCase& c : aCases) {
        if (c.eWay != Way::ToUtf8) {
            EXPECT_EQ(Escaped(WideFromUtf8(c.strUtf8)), Escaped(c.strWide)) << c.pszName;
        }
        if (c.eWay != Way::ToWide) {
            EXPECT_EQ(Escaped(Utf8FromWide(c.strWide)), Escaped(c.strUtf8)) << c.pszName;
        }
    }
}

// The system's own text, as FormatMessage gives it: with its line break.
std::wstring RawSystemText(DWORD dwError)
{
    wchar_t szText[512] = {};
    const DWORD nLen = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0,
                                      szText, static_cast<DWORD>(std::size(szText)), nullptr);
    return std::wstring(szText, nLen);
}

TEST(Win32TextTest, SystemMessageLosesItsLineBreakAndKeepsItsPeriod)
{
    for (const DWORD dwError : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        const std::wstring strRaw = RawSystemText(dwError);
        ASSERT_GE(strRaw.size(), 2u) << "the system has no text for " << dwError;
        ASSERT_EQ(strRaw.back(), L'\n') << "nothing to take off: " << Escaped(strRaw);
        const std::string strMessage = SystemMessage(dwError, CP_UTF8);
        const std::wstring strWideMessage = WideFromUtf8(strMessage);
        // The dialog's copy says the same in the process's code page.
        EXPECT_EQ(WideFromAnsi(SystemMessage(dwError, CP_ACP)), strWideMessage);
        EXPECT_EQ(strRaw.rfind(strWideMessage, 0), 0u)
            << Escaped(strMessage) << " is not the start of " << Escaped(strRaw);
        EXPECT_EQ(strRaw.find_first_not_of(L"\r\n ", strWideMessage.size()), std::wstring::npos)
            << "more than the line break taken off " << Escaped(strRaw);
        EXPECT_EQ(strMessage.back(), '.') << Escaped(strMessage);
    }
    // Wine's English text, as docs/windows.md quotes it in the port's reason.
    if (RunningUnderWine()) {
        EXPECT_EQ(SystemMessage(ERROR_FILE_NOT_FOUND, CP_UTF8), "File not found.");
    }
}

TEST(Win32TextTest, CodeWithoutTextReadsAsItsNumber)
{
    // Bit 29 marks a code as an application's own: the system has no text for it.
    for (const UINT nCodePage : {CP_UTF8, CP_ACP})
        EXPECT_EQ(SystemMessage(0x20001234, nCodePage), "error 536875572");
}

}  // namespace
