// Describing and matching port records, the same for every system.
#include "engine/port_record.h"

#include <algorithm>
#include <cctype>

namespace {

// Casts each byte to unsigned char before toupper, because UTF-8 bytes above 0x7F are negative as
// plain char and toupper is undefined for negative values other than EOF. Texts of different
// length never match.
bool EqualIgnoringCase(const std::string& strA, const std::string& strB)
{
    return strA.size() == strB.size() &&
           std::equal(strA.begin(), strA.end(), strB.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

}  // namespace

// Traced: maker "FTDI", product "FT232R USB UART", friendly name "USB Serial Port (COM4)" and
// serial "A50285BI" give "FTDI FT232R USB UART, serial A50285BI". With maker and product both
// empty, the result is "serial A50285BI". An empty friendly name never contains the product, so a
// product is always added on Linux.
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

// The closing parenthesis closes the one that kPinnedByText opens. With no variable, only "name:
// device" is returned.
std::string PinnedPortText(const CPortRecord& record)
{
    return record.strName + ": " + record.strDevice +
           (record.strPinnedBy.empty() ? std::string() : kPinnedByText + record.strPinnedBy + ")");
}

std::string DescribePortRecord(const CPortRecord& record)
{
    // An absent device returns early, so its adapter names and place are never shown.
    if (!record.bPresent)
        return PinnedPortText(record) + " \xE2\x80\x94 not present";
    std::string strShown = record.strFriendlyName;
    // The device is shown only when it differs from the name. A Linux record named "/dev/ttyS0"
    // with device "/dev/ttyS0" gives the bare line "/dev/ttyS0".
    if (strShown.empty() && record.strDevice != record.strName)
        strShown = record.strDevice;
    std::string strLine = record.strName;
    if (!strShown.empty())
        strLine += ": " + strShown;
    std::string strAdapter = DescribeAdapter(record);
    if (!record.strLocation.empty())
        strAdapter += (strAdapter.empty() ? "at " : ", at ") + record.strLocation;
    if (!record.strLocationInfo.empty())
        strAdapter += " (" + record.strLocationInfo + ")";
    if (!strAdapter.empty())
        strLine += " \xE2\x80\x94 " + strAdapter;  // an em dash, in UTF-8 as the names are
    return strLine;
}

std::string AbsentPortText(const std::string& strName)
{
    return strName + ": no such port on this computer";
}

// An empty serial finds nothing. Otherwise every record without a serial number would match.
std::vector<CPortRecord> FindPortsBySerial(const std::vector<CPortRecord>& vecRecords, const std::string& strSerial)
{
    std::vector<CPortRecord> vecFound;
    if (strSerial.empty())
        return vecFound;
    std::copy_if(vecRecords.begin(), vecRecords.end(), std::back_inserter(vecFound),
                 [&](const CPortRecord& record) { return EqualIgnoringCase(record.strSerial, strSerial); });
    return vecFound;
}

std::vector<CPortRecord> FindPortsByLocation(const std::vector<CPortRecord>& vecRecords, const std::string& strLocation)
{
    std::vector<CPortRecord> vecFound;
    if (strLocation.empty())
        return vecFound;
    // What follows a whole adapter's place in the place of one of its ports: Linux' interface,
    // Windows' function of a composite device. Nothing else: a hub in that socket is not the
    // adapters behind it.
    const auto IsPortOf = [&](const std::string& strPort) {
        // The ':' and '#USBMI(' separators keep a neighbouring socket out. For "1-1.4.2", the
        // record "1-1.4.2:1.1" matches but "1-1.4.20" does not. "…#USB(2)" finds
        // "…#USB(2)#USBMI(1)".
        for (const char* pszPart : {":", "#USBMI("}) {
            const std::string strPrefix = strLocation + pszPart;
            // The strict length test requires something after the separator.
            if (strPort.size() > strPrefix.size() && EqualIgnoringCase(strPort.substr(0, strPrefix.size()), strPrefix))
                return true;
        }
        return false;
    };
    std::copy_if(vecRecords.begin(), vecRecords.end(), std::back_inserter(vecFound), [&](const CPortRecord& record) {
        // Records with no place never match. This holds even when the query equals their
        // hub-and-port text or link.
        if (record.strLocation.empty())
            return false;
        // The udev link is compared with exact case, since it is a file path; the other two
        // comparisons ignore case.
        return EqualIgnoringCase(record.strLocation, strLocation) || EqualIgnoringCase(record.strLocationInfo, strLocation) ||
               record.strLocationLink == strLocation || IsPortOf(record.strLocation);
    });
    return vecFound;
}

// PortQueryKind::None yields an empty list. So does any value outside the three cases, through the
// return after the switch.
std::vector<CPortRecord> FindPorts(const std::vector<CPortRecord>& vecRecords, const CPortQuery& query)
{
    switch (query.eKind) {
    case PortQueryKind::UsbSerial:
        return FindPortsBySerial(vecRecords, query.strValue);
    case PortQueryKind::Location:
        return FindPortsByLocation(vecRecords, query.strValue);
    case PortQueryKind::None:
        break;
    }
    return {};
}
