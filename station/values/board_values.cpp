/*
 * Turns one --pool argument into a CPoolUse: a name of at most 64 letters, digits, '-', '_' or
 * '.', and an unsigned offset in decimal or 0x hex. For example, "serial@0x1000" gives pool
 * "serial" at offset 4096. Any refusal leaves pool untouched.
 */
#include "station/values/board_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>

bool ParsePoolUse(const std::string& strText, CPoolUse& pool, std::string& strError)
{
    // Splits at the last '@', so "a@b@12" gives the name "a@b", which the character check then
    // refuses; with no '@', both parts are empty and refused.
    const std::size_t nAt = strText.rfind('@');
    const std::string strName = nAt == std::string::npos ? std::string() : strText.substr(0, nAt);
    const std::string strOffset = nAt == std::string::npos ? std::string() : strText.substr(nAt + 1);
    const bool bName = !strName.empty() && strName.size() <= 64 && std::all_of(strName.begin(), strName.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
    // "0x" alone is not taken as hex: it is parsed as decimal and fails at the 'x'.
    const bool bHex = strOffset.size() > 2 && strOffset[0] == '0' && (strOffset[1] == 'x' || strOffset[1] == 'X');
    const char* pBegin = strOffset.data() + (bHex ? 2 : 0);
    const char* pEnd = strOffset.data() + strOffset.size();
    std::uint64_t nOffset = 0;
    const auto parsed = std::from_chars(pBegin, pEnd, nOffset, bHex ? 16 : 10);
    // Refuses a sign after "0x", trailing characters (e.g. "12k", since parsed.ptr stops short),
    // and values above 2^64-1 (ec is result_out_of_range).
    if (!bName || pBegin == pEnd || *pBegin == '-' || *pBegin == '+' || parsed.ec != std::errc() || parsed.ptr != pEnd) {
        strError = "invalid --pool '" + strText +
                   "' (NAME@OFFSET: the pool's name, letters, digits, '-', '_', '.', and where in the image its value "
                   "goes, decimal or hex as 0x...)";
        return false;
    }
    pool = {};
    pool.strPool = strName;
    pool.nOffset = nOffset;
    return true;
}
