/*
 * Turns the command line's format names into a CSerialFormat, checks and reads the numbers and
 * secret pool lines written in a format, and renders a number as the bytes put into an image or as
 * the text shown. ParseSerialFormat refuses hex:N and passes everything else to ParsePoolFormat,
 * the only parser that accepts it. ParseSerialValue bounds each number by SerialMax, so
 * SerialBytes and SerialText get values their format holds. Secret values are the pool's own
 * bytes, so SerialBytes returns nothing for them.
 */
#include "station/serial/serial_format.h"

#include <charconv>
#include <limits>
#include <utility>

namespace {

// The N of "PREFIX:N" from 1 to nMax into nWidth; false for any other text.
bool ParseWidth(const std::string& strText, const std::string& strPrefix, std::size_t nMax, std::size_t& nWidth)
{
    if (strText.compare(0, strPrefix.size(), strPrefix) != 0)
        return false;
    const char* pBegin = strText.data() + strPrefix.size();
    const char* pEnd = strText.data() + strText.size();
    std::size_t n = 0;
    const auto parsed = std::from_chars(pBegin, pEnd, n);
    // pBegin == pEnd is tested first so *pBegin is never read on an empty rest: "ascii:8" gives 8,
    // while "ascii:", "ascii:8x", "ascii:0" and "ascii:21" give false.
    if (pBegin == pEnd || *pBegin == '+' || parsed.ec != std::errc() || parsed.ptr != pEnd || n < 1 || n > nMax)
        return false;
    nWidth = n;
    return true;
}

bool IsSecretFormat(const std::string& strText)
{
    // Only the prefix is checked, so any "hex:" text gets the secret-pool message rather than
    // "invalid format".
    return strText.compare(0, 4, "hex:") == 0;
}

}  // namespace

bool ParseSerialFormat(const std::string& strText, CSerialFormat& format, std::string& strError)
{
    if (IsSecretFormat(strText)) {
        strError = "format '" + strText + "' is a secret pool's alone (tarnwick-line pool import NAME --format " +
                   strText + " --secret FILE; a station takes its values with --line-db and --pool NAME@OFFSET)";
        return false;
    }
    return ParsePoolFormat(strText, format, strError);
}

bool ParsePoolFormat(const std::string& strText, CSerialFormat& format, std::string& strError)
{
    struct CBinary {
        const char* pszName;
        std::size_t nWidth;
        bool bBigEndian;
    };
    // The format keeps strText as its name, which later error messages quote.
    static const CBinary s_aBinary[] = {{"u32le", 4, false}, {"u32be", 4, true}, {"u64le", 8, false}, {"u64be", 8, true}};
    for (const CBinary& binary : s_aBinary) {
        if (strText == binary.pszName) {
            format = {SerialKind::Binary, binary.nWidth, binary.bBigEndian, strText};
            return true;
        }
    }
    if (strText == "mac") {
        format = {SerialKind::Mac, 6, true, strText};
        return true;
    }
    std::size_t nWidth = 0;
    if (ParseWidth(strText, "ascii:", kMaxSerialDigits, nWidth)) {
        format = {SerialKind::Ascii, nWidth, false, strText};
        return true;
    }
    // For hex:N the width counts bytes, up to kMaxSecretBytes; for ascii:N it counts digits.
    if (ParseWidth(strText, "hex:", kMaxSecretBytes, nWidth)) {
        format = {SerialKind::Secret, nWidth, false, strText};
        return true;
    }
    strError = "invalid serial number format '" + strText + "' (u32le, u32be, u64le, u64be, ascii:N with N from 1 to " +
               std::to_string(kMaxSerialDigits) + ", or mac; a secret pool's hex:N with N from 1 to " +
               std::to_string(kMaxSecretBytes) + ")";
    return false;
}

bool ParseSecretValue(const std::string& strText, const CSerialFormat& format, std::vector<unsigned char>& vecBytes,
                      std::string& strError)
{
    // The line is a secret: what is wrong with it is said, never what it holds.
    if (strText.size() != 2 * format.nWidth) {
        // Only lengths are reported: a hex:32 line of 63 characters gives "not 64 hex digits
        // (hex:32: 32 bytes), but 63 characters".
        strError = "not " + std::to_string(2 * format.nWidth) + " hex digits (" + format.strName + ": " +
                   std::to_string(format.nWidth) + " bytes), but " + std::to_string(strText.size()) + " characters";
        return false;
    }
    std::vector<unsigned char> vecOut(format.nWidth);
    for (std::size_t i = 0; i < format.nWidth; ++i) {
        const char* p = strText.data() + 2 * i;
        unsigned nByte = 0;
        // Each pair is one base-16 byte; a non-hex character leaves ptr short of p + 2, so "3G"
        // fails, while "a5" and "A5" both give 165.
        const auto parsed = std::from_chars(p, p + 2, nByte, 16);
        if (parsed.ec != std::errc() || parsed.ptr != p + 2) {
            strError = "not hex digits alone (" + std::to_string(2 * format.nWidth) + " of 0-9, a-f, A-F)";
            return false;
        }
        vecOut[i] = static_cast<unsigned char>(nByte);
    }
    // vecBytes is assigned only once every pair has parsed, so a failed call leaves it unchanged.
    vecBytes = std::move(vecOut);
    return true;
}

std::uint64_t SerialMax(const CSerialFormat& format)
{
    if (format.eKind == SerialKind::Mac)
        return (std::uint64_t(1) << 48) - 1;
    if (format.eKind == SerialKind::Secret)
        return std::numeric_limits<std::uint64_t>::max();
    if (format.eKind == SerialKind::Binary)
        return format.nWidth == 4 ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max();
    // 10^20 does not fit 64 bits, so ascii:20 is bounded by the type alone.
    if (format.nWidth >= kMaxSerialDigits)
        return std::numeric_limits<std::uint64_t>::max();
    std::uint64_t nMax = 1;
    // ascii:3 gives 10*10*10 - 1 = 999.
    for (std::size_t i = 0; i < format.nWidth; ++i)
        nMax *= 10;
    return nMax - 1;
}

namespace {

bool ParseMac(const std::string& strText, std::uint64_t& nValue, std::string& strError)
{
    std::uint64_t n = 0;
    // A length of 17 (six pairs, five colons) makes every read below, p[2] included, fall inside
    // the text.
    bool bGood = strText.size() == 17;
    for (std::size_t i = 0; bGood && i < 6; ++i) {
        const char* p = strText.data() + 3 * i;
        unsigned nByte = 0;
        const auto parsed = std::from_chars(p, p + 2, nByte, 16);
        // Each pair must be followed by a colon, the last by the end; "00:1a:2B:3c:4D:5e" shifts
        // in one byte at a time to 0x001A2B3C4D5E.
        bGood = parsed.ec == std::errc() && parsed.ptr == p + 2 && (i == 5 || p[2] == ':');
        n = (n << 8) | nByte;
    }
    if (!bGood) {
        strError = "'" + strText + "' is not a MAC address (AA:BB:CC:DD:EE:FF)";
        return false;
    }
    nValue = n;
    return true;
}

}  // namespace

bool ParseSerialValue(const std::string& strText, const CSerialFormat& format, std::uint64_t& nValue,
                      std::string& strError)
{
    if (format.eKind == SerialKind::Mac)
        return ParseMac(strText, nValue, strError);
    const char* pBegin = strText.data();
    const char* pEnd = strText.data() + strText.size();
    std::uint64_t n = 0;
    // from_chars takes no sign but '-'; a '-' is refused here as any other non-digit.
    const auto parsed = std::from_chars(pBegin, pEnd, n);
    // result_out_of_range still moves ptr past every digit, so a 25-digit number is told it does
    // not fit rather than that it is not a number.
    if (strText.empty() || strText[0] == '-' || parsed.ptr != pEnd ||
        (parsed.ec != std::errc() && parsed.ec != std::errc::result_out_of_range)) {
        strError = "'" + strText + "' is not a decimal number";
        return false;
    }
    // For u32le, 4294967296 fails here with "at most 4294967295".
    if (parsed.ec == std::errc::result_out_of_range || n > SerialMax(format)) {
        strError = "serial number " + strText + " does not fit " + format.strName + " (at most " +
                   std::to_string(SerialMax(format)) + ")";
        return false;
    }
    nValue = n;
    return true;
}

std::vector<unsigned char> SerialBytes(const CSerialFormat& format, std::uint64_t nValue)
{
    if (format.eKind == SerialKind::Secret)
        return {};
    std::vector<unsigned char> vecBytes(format.nWidth);
    if (format.eKind == SerialKind::Mac) {
        for (std::size_t i = 0; i < 6; ++i)
            vecBytes[i] = static_cast<unsigned char>(nValue >> (8 * (5 - i)));
        return vecBytes;
    }
    if (format.eKind == SerialKind::Ascii) {
        const std::string strText = SerialText(format, nValue);
        // A value within SerialMax gives exactly nWidth characters: ascii:6 of 42 writes the bytes
        // of "000042".
        vecBytes.assign(strText.begin(), strText.end());
        return vecBytes;
    }
    for (std::size_t i = 0; i < format.nWidth; ++i) {
        // Byte i, least significant first, lands at i for little endian or mirrored for big:
        // 0x01020304 as u32be gives 01 02 03 04, as u32le 04 03 02 01.
        const std::size_t nAt = format.bBigEndian ? format.nWidth - 1 - i : i;
        vecBytes[nAt] = static_cast<unsigned char>(nValue >> (8 * i));
    }
    return vecBytes;
}

std::string SerialText(const CSerialFormat& format, std::uint64_t nValue)
{
    if (format.eKind == SerialKind::Mac) {
        static const char s_szHex[] = "0123456789ABCDEF";
        std::string strMac;
        for (int i = 5; i >= 0; --i) {
            // Counting down from byte 5 prints the top of the 48 bits first, each byte as two
            // upper-case digits.
            const unsigned nByte = static_cast<unsigned>(nValue >> (8 * i)) & 0xFF;
            strMac += s_szHex[nByte >> 4];
            strMac += s_szHex[nByte & 0xF];
            if (i > 0)
                strMac += ':';
        }
        return strMac;
    }
    if (format.eKind == SerialKind::Secret)
        return "#" + std::to_string(nValue);
    std::string strText = std::to_string(nValue);
    if (format.eKind == SerialKind::Ascii && strText.size() < format.nWidth)
        strText.insert(0, format.nWidth - strText.size(), '0');
    return strText;
}
