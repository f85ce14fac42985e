#include "cli/flash_board.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "cli/flash_hash.h"
#include "cli/flash_run.h"
#include "engine/port_names.h"
#include "engine/port_record.h"
#include "version.h"
#ifndef _WIN32
#include "engine/port_list.h"
#endif

namespace {

// The adapter behind the port as {"maker","product","serial"} (each where known), or null for a
// port without an adapter's names.
nlohmann::ordered_json AdapterOf(const std::string& strDevice)
{
    if (strDevice.empty())
        return nullptr;
#ifdef _WIN32
    CPortRecord record;
    for (const CPortRecord& present : ListPortRecords()) {
        if (present.strPath == strDevice || present.strName == strDevice)
            record = present;
    }
#else
    const CPortRecord record = ReadPortRecord(strDevice, strDevice, SystemDeviceRoots());
#endif
    if (record.strMaker.empty() && record.strProduct.empty() && record.strSerial.empty())
        return nullptr;
    nlohmann::ordered_json adapter = nlohmann::ordered_json::object();
    adapter["maker"] = record.strMaker.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(record.strMaker);
    adapter["product"] =
        record.strProduct.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(record.strProduct);
    adapter["serial"] = record.strSerial.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(record.strSerial);
    return adapter;
}

// The image's digest and size into result: false with the reason when it cannot be read.
bool HashImage(const CFlashOptions& options, CBoardResult& result, std::string& strError)
{
    CFileHash image;
    if (!Sha256File(options.strFirmware, image, strError))
        return false;
    result.strSha256 = image.strSha256;
    result.llImageBytes = image.llBytes;
    return true;
}

// A board refused before any port was opened: a start failure with exit status 2.
void MarkRefused(CBoardResult& result, StartFailure eFailure, std::string strText, std::string strDetail)
{
    result.tStart = result.tEnd = std::chrono::steady_clock::now();
    result.facts.eOutcome = RunOutcome::StartFailed;
    result.facts.eStartFailure = eFailure;
    result.nExit = kExitNotStarted;
    result.strText = std::move(strText);
    result.strDetail = std::move(strDetail);
}

// The record on disk first, then the result on the output.
void RecordAndReport(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log, int nBoard,
                     CBoardResult& result)
{
    if (log.IsOpen()) {
        std::string strLogError;
        if (!log.Append(JsonLine(LogRecord(options, result, nBoard)), strLogError)) {
            // The board may be fine, but the line's record of it is not: never report success.
            result.strDetail = "record not written: " + strLogError;
            result.bDetailShown = false;
            if (result.nExit == kExitProgrammed)
                result.nExit = kExitFailed;
            if (result.strText.empty())
                result.strText = "Log Failure";
        }
    }
    output.Result(result, result.bDetailShown);
}

}  // namespace

std::string PortDeviceOf(const CFlashOptions& options)
{
    if (!options.strDevicePath.empty())
        return options.strDevicePath;
    return options.strUsbSerial.empty() ? PortDevice(options.nPort) : std::string();
}

nlohmann::ordered_json LogRecord(const CFlashOptions& options, const CBoardResult& result, int nBoard)
{
    nlohmann::ordered_json record = ResultObject(result);
    record.erase("type");
    record["time"] = UtcTimeNow();
    record["host"] = HostName();
    record["version"] = TARNWICK_VERSION;
    if (nBoard > 0)
        record["board"] = nBoard;
    record["port"] = options.strPort;
    const std::string strDevice = PortDeviceOf(options);
    record["device"] = strDevice;
    record["adapter"] = AdapterOf(strDevice);
    std::error_code ec;
    const std::filesystem::path pathFirmware = std::filesystem::absolute(options.strFirmware, ec);
    record["firmware"] = ec ? options.strFirmware : pathFirmware.lexically_normal().string();
    CFileHash boot;
    std::string strIgnored;
    const bool bBootOpened = result.facts.eOutcome != RunOutcome::StartFailed ||
                             result.facts.eStartFailure != StartFailure::Bootloader;
    if (bBootOpened && !result.facts.strBootloaderPath.empty() &&
        Sha256File(result.facts.strBootloaderPath, boot, strIgnored))
        record["bootloader_sha256"] = boot.strSha256;
    else
        record["bootloader_sha256"] = nullptr;
    return record;
}

CBoardResult FlashBoard(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log, int nBoard)
{
    CBoardResult result;
    std::string strHashError;
    const bool bHashed = HashImage(options, result, strHashError);
    if (!options.strSha256.empty() && (!bHashed || result.strSha256 != options.strSha256)) {
        // The line pins its released image: any other is refused before the port is opened.
        if (bHashed)
            MarkRefused(result, StartFailure::Firmware, "Firmware image does not match --sha256",
                        options.strFirmware + ": SHA-256 " + result.strSha256 + ", expected " + options.strSha256);
        else
            MarkRefused(result, StartFailure::Firmware, "Cannot open firmware file", strHashError);
    } else {
        // Without a pinned digest an unreadable image is the run's to report, as it always was.
        CFlashRun run(options, output);
        run.Run(result);
    }
    RecordAndReport(options, output, log, nBoard, result);
    return result;
}

CBoardResult RefuseBoard(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log, int nBoard,
                         const std::string& strText, const std::string& strDetail)
{
    CBoardResult result;
    std::string strIgnored;
    HashImage(options, result, strIgnored);
    MarkRefused(result, StartFailure::Port, strText, strDetail);
    RecordAndReport(options, output, log, nBoard, result);
    return result;
}
