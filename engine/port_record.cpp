// Describing and matching port records, the same for every system.
#include "engine/port_record.h"

#include <algorithm>
#include <cctype>

namespace {

bool EqualIgnoringCase(const std::string& strA, const std::string& strB)
{
    return strA.size() == strB.size() &&
           std::equal(strA.begin(), strA.end(), strB.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::string DescribeAdapter(const CPortRecord& record)
{
    std::string strText = record.strMaker;
    // Windows' friendly name is the driver's name for the product; saying it twice helps nobody.
    if (!record.strProduct.empty() && record.strFriendlyName.find(record.strProduct) == std::string::npos)
        strText += (strText.empty() ? "" : " ") + record.strProduct;
    if (!record.strSerial.empty())
        strText += (strText.empty() ? "serial " : ", serial ") + record.strSerial;
    return strText;
}

std::string DescribePortRecord(const CPortRecord& record)
{
    std::string strShown = record.strFriendlyName;
    if (strShown.empty() && record.strDevice != record.strName)
        strShown = record.strDevice;
    std::string strLine = record.strName;
    if (!strShown.empty())
        strLine += ": " + strShown;
    if (const std::string strAdapter = DescribeAdapter(record); !strAdapter.empty())
        strLine += " \xE2\x80\x94 " + strAdapter;  // an em dash, in UTF-8 as the names are
    return strLine;
}

std::string AbsentPortText(const std::string& strName)
{
    return strName + ": no such port on this computer";
}

std::vector<CPortRecord> FindPortsBySerial(const std::vector<CPortRecord>& vecRecords, const std::string& strSerial)
{
    std::vector<CPortRecord> vecFound;
    if (strSerial.empty())
        return vecFound;
    std::copy_if(vecRecords.begin(), vecRecords.end(), std::back_inserter(vecFound),
                 [&](const CPortRecord& record) { return EqualIgnoringCase(record.strSerial, strSerial); });
    return vecFound;
}
