/*
 * Renders port records as text or JSON lines, and turns a usb:SERIAL or at:LOCATION query into the
 * port to open. PortJson builds one object per record, PrintPortList writes each record as a line
 * through PrintUtf8, and ResolveQueriedPort leaves the match to FindQueriedPort, copying its
 * target into the options only when one is found.
 */
#include "cli/flash_ports.h"

#include <nlohmann/json.hpp>

#include "cli/flash_platform.h"
#include "station/board/board_result.h"
#include "station/loop/port_watch.h"

std::string PortJson(const CPortRecord& record)
{
    // An ordered_json keeps keys in insertion order, so "schema" and "type" always lead each line.
    nlohmann::ordered_json json;
    json["schema"] = kJsonSchema;
    if (!record.bPresent) {
        // A type of its own: a reader that opens every "port" is not sent to a device not there.
        json["type"] = "missing";
        json["name"] = record.strName;
        json["path"] = record.strPath;
        json["variable"] = record.strPinnedBy;
        json["description"] = DescribePortRecord(record);
        return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    json["type"] = "port";
    json["name"] = record.strName;
    // Each key paired with the record field it reads; the loop below writes only the non-empty
    // ones, so an unknown maker is left out rather than written as "".
    const std::pair<const char*, const std::string*> aFields[] = {
        {"path", &record.strPath},   {"device", &record.strDevice},   {"friendly_name", &record.strFriendlyName},
        {"maker", &record.strMaker}, {"product", &record.strProduct}, {"serial", &record.strSerial},
        {"location", &record.strLocation}, {"by_path", &record.strLocationLink}, {"location_info", &record.strLocationInfo},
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
    // One flush after the whole list, so a pipe reader sees every port before the program goes on.
    std::fflush(fp);
}

bool ResolveQueriedPort(const std::vector<CPortRecord>& vecRecords, CFlashOptions& options, std::string& strText,
                        std::string& strDetail)
{
    CBoardTarget target;
    // On failure the options keep the port they had; strText and strDetail come from
    // FindQueriedPort as they are.
    if (!FindQueriedPort(vecRecords, options.query, target, strText, strDetail))
        return false;
    options.strPort = target.strPort;
    options.strDevicePath = target.strDevice;
    return true;
}
