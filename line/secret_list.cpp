#include "line/secret_list.h"

#include <map>

#include "station/image/image_hash.h"

bool ReadSecretList(const std::string& strPath, const CSerialFormat& format, std::vector<std::string>& vecHex,
                    std::string& strError)
{
    std::vector<unsigned char> vecData;
    if (!ReadImageBytes(strPath, vecData, strError))
        return false;
    const std::string strText(vecData.begin(), vecData.end());
    std::map<std::string, std::size_t> mapLines;
    vecHex.clear();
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
        const std::string strWhere = strPath + ": line " + std::to_string(nLine) + ": ";
        std::vector<unsigned char> vecBytes;
        if (!ParseSecretValue(strLine, format, vecBytes, strError)) {
            strError = strWhere + strError;
            return false;
        }
        // Compared as written in one case: the same key in upper and lower case is one key.
        std::string strHex = HexDigits(vecBytes.data(), vecBytes.size());
        const auto inserted = mapLines.emplace(strHex, nLine);
        if (!inserted.second) {
            strError = strWhere + "the same value as line " + std::to_string(inserted.first->second) +
                       " (a secret goes to one board only)";
            return false;
        }
        vecHex.push_back(std::move(strHex));
    }
    return true;
}
