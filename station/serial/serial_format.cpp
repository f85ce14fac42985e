#include "station/serial/serial_format.h"

#include <charconv>
#include <limits>

bool ParseSerialFormat(const std::string& strText, CSerialFormat& format, std::string& strError)
{
    struct CBinary {
        const char* pszName;
        std::size_t nWidth;
        bool bBigEndian;
    };
    static const CBinary s_aBinary[] = {{"u32le", 4, false}, {"u32be", 4, true}, {"u64le", 8, false}, {"u64be", 8, true}};
    for (const CBinary& binary : s_aBinary) {
        if (strText == binary.pszName) {
            format = {SerialKind::Binary, binary.nWidth, binary.bBigEndian, strText};
            return true;
        }
    }
    const std::string strAscii = "ascii:";
    if (strText.compare(0, strAscii.size(), strAscii) == 0) {
        const char* pBegin = strText.data() + strAscii.size();
        const char* pEnd = strText.data() + strText.size();
        std::size_t nDigits = 0;
        const auto parsed = std::from_chars(pBegin, pEnd, nDigits);
        if (pBegin != pEnd && *pBegin != '+' && parsed.ec == std::errc() && parsed.ptr == pEnd && nDigits >= 1 &&
            nDigits <= kMaxSerialDigits) {
            format = {SerialKind::Ascii, nDigits, false, strText};
            return true;
        }
    }
    strError = "invalid serial number format '" + strText + "' (u32le, u32be, u64le, u64be or ascii:N, N from 1 to " +
               std::to_string(kMaxSerialDigits) + ")";
    return false;
}

std::uint64_t SerialMax(const CSerialFormat& format)
{
    if (format.eKind == SerialKind::Binary)
        return format.nWidth == 4 ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max();
    if (format.nWidth >= kMaxSerialDigits)
        return std::numeric_limits<std::uint64_t>::max();
    std::uint64_t nMax = 1;
    for (std::size_t i = 0; i < format.nWidth; ++i)
        nMax *= 10;
    return nMax - 1;
}

bool ParseSerialValue(const std::string& strText, const CSerialFormat& format, std::uint64_t& nValue,
                      std::string& strError)
{
    const char* pBegin = strText.data();
    const char* pEnd = strText.data() + strText.size();
    std::uint64_t n = 0;
    // from_chars takes no sign but '-'; a '-' is refused here as any other non-digit.
    const auto parsed = std::from_chars(pBegin, pEnd, n);
    if (strText.empty() || strText[0] == '-' || parsed.ptr != pEnd ||
        (parsed.ec != std::errc() && parsed.ec != std::errc::result_out_of_range)) {
        strError = "'" + strText + "' is not a decimal number";
        return false;
    }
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
    std::vector<unsigned char> vecBytes(format.nWidth);
    if (format.eKind == SerialKind::Ascii) {
        const std::string strText = SerialText(format, nValue);
        vecBytes.assign(strText.begin(), strText.end());
        return vecBytes;
    }
    for (std::size_t i = 0; i < format.nWidth; ++i) {
        const std::size_t nAt = format.bBigEndian ? format.nWidth - 1 - i : i;
        vecBytes[nAt] = static_cast<unsigned char>(nValue >> (8 * i));
    }
    return vecBytes;
}

std::string SerialText(const CSerialFormat& format, std::uint64_t nValue)
{
    std::string strText = std::to_string(nValue);
    if (format.eKind == SerialKind::Ascii && strText.size() < format.nWidth)
        strText.insert(0, format.nWidth - strText.size(), '0');
    return strText;
}
