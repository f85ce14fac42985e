#include "cli/flash_ports.h"

#include <nlohmann/json.hpp>

#include "cli/flash_platform.h"

std::string PortJson(const CPortRecord& record)
{
    nlohmann::ordered_json json;
    json["schema"] = 1;
    json["type"] = "port";
    json["name"] = record.strName;
    const std::pair<const char*, const std::string*> aFields[] = {
        {"path", &record.strPath},   {"device", &record.strDevice},   {"friendly_name", &record.strFriendlyName},
        {"maker", &record.strMaker}, {"product", &record.strProduct}, {"serial", &record.strSerial},
    };
    for (const auto& [pszKey, pstrValue] : aFields) {
        if (!pstrValue->empty())
            json[pszKey] = *pstrValue;
    }
    json["description"] = DescribePortRecord(record);
    // A device path is whatever bytes the file system holds: one that is no UTF-8 must not end
    // the listing.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintPortList(const std::vector<CPortRecord>& vecRecords, bool bJson, std::FILE* fp)
{
    for (const CPortRecord& record : vecRecords)
        PrintUtf8(fp, (bJson ? PortJson(record) : DescribePortRecord(record)) + "\n");
    std::fflush(fp);
}

bool ResolveUsbPort(const std::vector<CPortRecord>& vecRecords, CFlashOptions& options, std::string& strText,
                    std::string& strDetail)
{
    const std::vector<CPortRecord> vecFound = FindPortsBySerial(vecRecords, options.strUsbSerial);
    if (vecFound.size() == 1) {
        options.strPort = vecFound[0].strName;
        options.strDevicePath = vecFound[0].strPath;
        return true;
    }
    // Two adapters sharing a serial number cannot be told apart: flashing either could be the
    // wrong board.
    strText = vecFound.empty()
                  ? "No USB adapter with serial number '" + options.strUsbSerial + "'"
                  : std::to_string(vecFound.size()) + " USB adapters with serial number '" + options.strUsbSerial +
                        "': which one is meant cannot be told";
    if (vecRecords.empty()) {
        strDetail = "No serial port is present.";
        return false;
    }
    strDetail = "Serial ports present:";
    for (const CPortRecord& record : vecRecords) {
        strDetail += "\n  " + DescribePortRecord(record);
        if (record.strSerial.empty())
            strDetail += " (no serial number)";
    }
    return false;
}
