// Windows' records of its ports made into port records; no system call here.
#include "engine/setupapi_records.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

std::string Upper(std::string strText)
{
    for (char& c : strText)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return strText;
}

// An instance ID's three parts: enumerator, device ID, instance ("USB", "VID_0403&PID_6001", "A50285BI").
struct CInstanceId {
    std::string strEnumerator;
    std::string strDeviceId;
    std::string strInstance;
};

// Splits at the first and last backslash, so fewer than two backslashes give three empty parts;
// enumerator and device ID are upper-cased for comparison, the instance keeps its case.
CInstanceId SplitInstanceId(const std::string& strId)
{
    const auto nFirst = strId.find('\\');
    const auto nLast = strId.rfind('\\');
    if (nFirst == std::string::npos || nLast == nFirst)
        return {};
    return {Upper(strId.substr(0, nFirst)), Upper(strId.substr(nFirst + 1, nLast - nFirst - 1)), strId.substr(nLast + 1)};
}

}  // namespace

int ComPortNumber(const std::string& strName)
{
    // Four to six characters allow one to three digits after "COM"; a leading zero is refused, so
    // "COM01" gives 0 while "com12" gives 12.
    if (strName.size() < 4 || strName.size() > 6 || Upper(strName.substr(0, 3)) != "COM" || strName[3] == '0')
        return 0;
    int nNumber = 0;
    for (std::size_t i = 3; i < strName.size(); ++i) {
        if (strName[i] < '0' || strName[i] > '9')
            return 0;
        nNumber = nNumber * 10 + (strName[i] - '0');
    }
    // Three digits reach 999, so this caps the range: "COM256" gives 256, "COM257" gives 0.
    return nNumber <= 256 ? nNumber : 0;
}

std::string ComPortPath(const std::string& strName)
{
    return "\\\\.\\" + strName;
}

std::string UsbSerialFromInstanceIds(const std::string& strInstanceId, const std::string& strParentId)
{
    // The port itself, then its parent: no further, or a Bluetooth port would be given the
    // serial number of the dongle its radio sits in.
    for (const std::string& strId : {strInstanceId, strParentId}) {
        const CInstanceId id = SplitInstanceId(strId);
        // An FTDIBUS port ID is skipped here, and its parent "USB\VID_0403&PID_6001\A50285BI" then
        // yields "A50285BI".
        if (id.strEnumerator != "USB")
            continue;
        if (id.strDeviceId.find("&MI_") != std::string::npos)
            continue;  // one function of a composite device: the device is its parent
        return id.strInstance.find('&') == std::string::npos ? id.strInstance : std::string();
    }
    return {};
}

std::vector<CPortRecord> WindowsPortRecords(const std::vector<CSetupApiPort>& vecSetupApi,
                                            const std::vector<CDosDevice>& vecDosDevices)
{
    // emplace keeps the first target when two DOS names give the same number, e.g. "COM4" and
    // "com4".
    std::map<int, std::string> mapTargets;
    for (const CDosDevice& dos : vecDosDevices) {
        if (const int nNumber = ComPortNumber(dos.strName))
            mapTargets.emplace(nNumber, dos.strTarget);
    }
    // Keyed by number, so the result comes out ordered COM2 before COM10, and a later SetupAPI
    // port with an already seen number is dropped.
    std::map<int, CPortRecord> mapRecords;
    for (const CSetupApiPort& port : vecSetupApi) {
        const int nNumber = ComPortNumber(port.strPortName);
        if (nNumber == 0)
            continue;  // a printer port, or no port name at all
        CPortRecord record;
        record.strName = "COM" + std::to_string(nNumber);
        record.strPath = ComPortPath(record.strName);
        record.strFriendlyName = port.strFriendlyName.empty() ? port.strDeviceDesc : port.strFriendlyName;
        record.strMaker = port.strMfg;
        record.strProduct = port.strDeviceDesc;
        record.strSerial = UsbSerialFromInstanceIds(port.strInstanceId, port.strParentId);
        // Path and information are taken together from one device: an empty own path takes both
        // from the parent, even if the port has its own information.
        const bool bOwnPlace = !port.strLocationPath.empty();
        record.strLocation = bOwnPlace ? port.strLocationPath : port.strParentLocationPath;
        record.strLocationInfo = bOwnPlace ? port.strLocationInfo : port.strParentLocationInfo;
        if (const auto it = mapTargets.find(nNumber); it != mapTargets.end())
            record.strDevice = it->second;
        mapRecords.emplace(nNumber, record);
    }
    // Numbers only QueryDosDevice knows get a record with name, path and device alone.
    for (const auto& [nNumber, strTarget] : mapTargets) {
        if (mapRecords.count(nNumber))
            continue;
        CPortRecord record;
        record.strName = "COM" + std::to_string(nNumber);
        record.strPath = ComPortPath(record.strName);
        record.strDevice = strTarget;
        mapRecords.emplace(nNumber, record);
    }
    std::vector<CPortRecord> vecRecords;
    // The map is not used afterwards, so its records can be moved out.
    for (auto& [nNumber, record] : mapRecords)
        vecRecords.push_back(std::move(record));
    return vecRecords;
}
