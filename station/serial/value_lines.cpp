/*
 * Reads the whole file as bytes and splits it at each '\n'. Each non-blank line, with a trailing
 * '\r' removed, goes to onLine with its number counted from 1; the first refusal stops the walk
 * and prefixes the path and that line's number to the reason.
 */
#include "station/serial/value_lines.h"

#include <vector>

#include "station/image/image_hash.h"

bool ForEachValueLine(const std::string& strPath, const ValueLine& onLine, std::string& strError)
{
    std::vector<unsigned char> vecData;
    if (!ReadImageBytes(strPath, vecData, strError))
        return false;
    const std::string strText(vecData.begin(), vecData.end());
    std::size_t nLine = 0;
    for (std::size_t nAt = 0; nAt < strText.size();) {
        std::size_t nEnd = strText.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        ++nLine;
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.empty())
            continue;
        if (!onLine(strLine, nLine, strError)) {
            strError = strPath + ": line " + std::to_string(nLine) + ": " + strError;
            return false;
        }
    }
    return true;
}
