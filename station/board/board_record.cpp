/*
 * Builds a board's --log record. It starts from the result object without its "type", then adds
 * the time, host, version and where the board is. It also adds the adapter's names read through
 * PortRecordOf, the firmware's absolute path, and the hashes of the bootloader file and of the
 * bytes sent. The bootloader is hashed from its file each time a record is built. AddBoardTrace
 * then adds the station's traceability fields to a record already built.
 */
#include "station/board/board_record.h"

#include <filesystem>

#include "engine/port_record.h"
#include "station/image/image_hash.h"
#include "version.h"

namespace {

nlohmann::ordered_json TextOrNull(const std::string& strText)
{
    // Empty text becomes JSON null, so a reader tells "not known" by null and never by an empty
    // string.
    return strText.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(strText);
}

// The adapter behind the port as {"maker","product","serial","location"} (each where known), or
// null for a port without an adapter's names or place.
nlohmann::ordered_json AdapterOf(const std::string& strDevice)
{
    if (strDevice.empty())
        return nullptr;
    const CPortRecord record = PortRecordOf(strDevice);
    if (record.strMaker.empty() && record.strProduct.empty() && record.strSerial.empty() && record.strLocation.empty())
        return nullptr;
    nlohmann::ordered_json adapter = nlohmann::ordered_json::object();
    adapter["maker"] = TextOrNull(record.strMaker);
    adapter["product"] = TextOrNull(record.strProduct);
    adapter["serial"] = TextOrNull(record.strSerial);
    adapter["location"] = TextOrNull(record.strLocation);
    return adapter;
}

}  // namespace

std::string FirmwarePath(const std::string& strFirmware)
{
    std::error_code ec;
    const std::filesystem::path pathFirmware = std::filesystem::absolute(strFirmware, ec);
    // If absolute() fails, the path is kept as given. Otherwise, in /home/x, "./fw/../a.bin"
    // becomes "/home/x/./fw/../a.bin" and normalises to "/home/x/a.bin".
    return ec ? strFirmware : pathFirmware.lexically_normal().string();
}

nlohmann::ordered_json BoardRecord(const CBoardTarget& target, const std::string& strFirmware, const CBoardResult& result,
                                   int nBoard, const std::string& strTime, const std::string& strHost)
{
    nlohmann::ordered_json record = ResultObject(result);
    // Only "type" is dropped from the result object; "schema" and the result's other fields stay
    // in the record.
    record.erase("type");
    record["time"] = strTime;
    record["host"] = strHost;
    record["version"] = TARNWICK_VERSION;
    if (nBoard > 0)
        record["board"] = nBoard;
    if (!target.strSlot.empty())
        record["slot"] = target.strSlot;
    record["port"] = target.strPort;
    record["device"] = target.strDevice;
    record["adapter"] = AdapterOf(target.strDevice);
    record["firmware"] = FirmwarePath(strFirmware);
    CFileHash boot;
    std::string strIgnored;
    // The bootloader file is hashed only when the run got past opening it. A start that failed at
    // the bootloader step leaves "bootloader_sha256" null. So do an empty path and a file
    // Sha256File could not hash, whose error text is dropped.
    const bool bBootOpened = result.facts.eOutcome != RunOutcome::StartFailed ||
                             result.facts.eStartFailure != StartFailure::Bootloader;
    if (bBootOpened && !result.facts.strBootloaderPath.empty() &&
        Sha256File(result.facts.strBootloaderPath, boot, strIgnored))
        record["bootloader_sha256"] = boot.strSha256;
    else
        record["bootloader_sha256"] = nullptr;
    record["sent_sha256"] = TextOrNull(result.strSentSha256);
    record["serial"] = result.serial;
    if (!result.values.is_null())
        record["values"] = result.values;
    return record;
}

void AddBoardTrace(nlohmann::ordered_json& record, const CBoardTrace& trace)
{
    record["station_name"] = trace.strStationName;
    if (!trace.strWorkOrder.empty())
        record["work_order"] = trace.strWorkOrder;
    if (!trace.strOperator.empty())
        record["operator"] = trace.strOperator;
}
