/*
 * Reads a secret pool's file line by line through ForEachValueLine, turning each line into bytes
 * with ParseSecretValue, and keeps the values in file order in vecHex as hex strings. A map from
 * each hex string to the line where it first appeared refuses a repeat and names the earlier line.
 */
#include "line/secret_list.h"

#include <map>

#include "station/image/image_hash.h"
#include "station/serial/value_lines.h"

bool ReadSecretList(const std::string& strPath, const CSerialFormat& format, std::vector<std::string>& vecHex,
                    std::string& strError)
{
    std::map<std::string, std::size_t> mapLines;
    // Cleared first, so after a refusal vecHex holds only the lines accepted before it.
    vecHex.clear();
    return ForEachValueLine(
        strPath,
        [&](const std::string& strLine, std::size_t nLine, std::string& strWhy) {
            std::vector<unsigned char> vecBytes;
            if (!ParseSecretValue(strLine, format, vecBytes, strWhy))
                return false;
            // Compared as written in one case: the same key in upper and lower case is one key.
            std::string strHex = HexDigits(vecBytes.data(), vecBytes.size());
            const auto inserted = mapLines.emplace(strHex, nLine);
            if (!inserted.second) {
                strWhy = "the same value as line " + std::to_string(inserted.first->second) +
                         " (a secret goes to one board only)";
                return false;
            }
            vecHex.push_back(std::move(strHex));
            return true;
        },
        strError);
}
