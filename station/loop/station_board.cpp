#include "station/loop/station_board.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "station/image/image_copy.h"
#include "station/image/image_hash.h"
#include "station/serial/serial_format.h"

namespace {

// The image's digest and size into result: false with the reason when it cannot be read.
bool HashImage(const CStationSettings& settings, CBoardResult& result, std::string& strError)
{
    CFileHash image;
    if (!Sha256File(settings.strFirmware, image, strError))
        return false;
    result.strSha256 = image.strSha256;
    result.llImageBytes = image.llBytes;
    return true;
}

void MarkRefused(std::chrono::steady_clock::time_point tNow, CBoardResult& result, StartFailure eFailure,
                 std::string strText, std::string strDetail)
{
    result.tStart = result.tEnd = tNow;
    result.facts.eOutcome = RunOutcome::StartFailed;
    result.facts.eStartFailure = eFailure;
    result.nExit = kExitNotStarted;
    result.strText = std::move(strText);
    result.strDetail = std::move(strDetail);
}

std::string HexBytes(const std::vector<unsigned char>& vecBytes)
{
    return HexDigits(vecBytes.data(), vecBytes.size());
}

// The image read into image and held to the pin, its digest and size into result. False with the
// board refused, the reason in result.
bool ReadPinnedImage(const CStationSettings& settings, CImageCopy& image, std::chrono::steady_clock::time_point tNow,
                     CBoardResult& result)
{
    std::string strError;
    if (!image.Read(settings.strFirmware, strError)) {
        MarkRefused(tNow, result, StartFailure::Firmware, "Cannot open firmware file", strError);
        return false;
    }
    result.strSha256 = image.Hash().strSha256;
    result.llImageBytes = image.Hash().llBytes;
    if (!settings.strSha256.empty() && result.strSha256 != settings.strSha256) {
        // The line pins its released image: any other is refused before the port is opened.
        MarkRefused(tNow, result, StartFailure::Firmware, "Firmware image does not match --sha256",
                    settings.strFirmware + ": SHA-256 " + result.strSha256 + ", expected " + settings.strSha256);
        return false;
    }
    return true;
}

// Whether the board's number has room in an image of nBytes. False with the board refused.
bool SerialFits(const CStationSettings& settings, const CSerialSettings& how, std::size_t nBytes,
                std::chrono::steady_clock::time_point tNow, CBoardResult& result)
{
    const std::uint64_t nWidth = how.format.nWidth;
    if (how.nOffset <= nBytes && nWidth <= nBytes - how.nOffset)
        return true;
    MarkRefused(tNow, result, StartFailure::Firmware, "Serial number does not fit the image",
                settings.strFirmware + ": " + std::to_string(nWidth) + " bytes at offset " + std::to_string(how.nOffset) +
                    " end past the image's " + std::to_string(nBytes) + " bytes");
    return false;
}

// The board's number into vecImage at its offset, handed out (ticket) only when it fits. False
// with the board refused, the reason in result.
bool StampSerial(const CStationSettings& settings, CSerialNumbers& serials, std::vector<unsigned char>& vecImage,
                 CStationParts& parts, CBoardResult& result, std::optional<CSerialTicket>& ticket)
{
    const CSerialSettings& how = serials.Settings();
    if (!SerialFits(settings, how, vecImage.size(), parts.clock.Now(), result))
        return false;
    CSerialTicket taken;
    std::string strError;
    if (!serials.Take(taken, strError)) {
        MarkRefused(parts.clock.Now(), result, StartFailure::Firmware, "No serial number for the board", strError);
        return false;
    }
    ticket = taken;
    const std::vector<unsigned char> vecBytes = SerialBytes(how.format, taken.nValue);
    std::copy(vecBytes.begin(), vecBytes.end(), vecImage.begin() + static_cast<std::ptrdiff_t>(how.nOffset));
    result.serial = nlohmann::ordered_json::object();
    result.serial["value"] = std::to_string(taken.nValue);
    result.serial["text"] = SerialText(how.format, taken.nValue);
    result.serial["bytes"] = HexBytes(vecBytes);
    result.serial["offset"] = how.nOffset;
    result.serial["format"] = how.format.strName;
    return true;
}

// The board's values of the line's pools into vecImage, handed out (vecValues) only when every
// one fits. False with the board refused, the reason in result.
bool StampValues(const CStationSettings& settings, CBoardValues& values, std::vector<unsigned char>& vecImage,
                 const CBoardTarget& target, CStationParts& parts, CBoardResult& result,
                 std::vector<CBoardValue>& vecValues)
{
    // A station without pools takes nothing: its boards are only recorded in the database.
    if (values.Pools().empty())
        return true;
    ValuesFailure eFailure = ValuesFailure::None;
    std::string strError;
    auto refuse = [&]() {
        if (eFailure == ValuesFailure::NotAnswering) {
            MarkRefused(parts.clock.Now(), result, StartFailure::Port, "line database not answering: " + strError, strError);
            result.bRetry = true;
        } else {
            MarkRefused(parts.clock.Now(), result, StartFailure::Firmware,
                        eFailure == ValuesFailure::Empty ? "No value left in the pool" : "Line database refused the board",
                        strError);
        }
        return false;
    };
    if (!values.Ready(eFailure, strError))
        return refuse();
    for (const CPoolUse& pool : values.Pools()) {
        const std::uint64_t nWidth = pool.format.nWidth;
        if (pool.nOffset > vecImage.size() || nWidth > vecImage.size() - pool.nOffset) {
            MarkRefused(parts.clock.Now(), result, StartFailure::Firmware, "Pool value does not fit the image",
                        settings.strFirmware + ": pool " + pool.strPool + " (" + pool.format.strName + ", " +
                            std::to_string(nWidth) + " bytes) at offset " + std::to_string(pool.nOffset) +
                            " ends past the image's " + std::to_string(vecImage.size()) + " bytes");
            return false;
        }
    }
    if (!values.Take(target.strSlot.empty() ? target.strPort : target.strSlot, vecValues, eFailure, strError))
        return refuse();
    result.values = nlohmann::ordered_json::array();
    for (const CBoardValue& value : vecValues) {
        const std::vector<unsigned char> vecBytes = value.bSecret ? value.vecSecret : SerialBytes(value.format, value.nValue);
        std::copy(vecBytes.begin(), vecBytes.end(), vecImage.begin() + static_cast<std::ptrdiff_t>(value.nOffset));
        nlohmann::ordered_json object;
        object["pool"] = value.strPool;
        if (value.bSecret) {
            // A device key goes into the board alone: the record, the events and the page hold
            // its digest, which the line matches against the pool's (tarnwick-line in-doubt).
            object["secret"] = true;
            object["sha256"] = value.strSecretSha256;
        } else {
            object["value"] = std::to_string(value.nValue);
            object["text"] = SerialText(value.format, value.nValue);
            object["bytes"] = HexBytes(vecBytes);
        }
        object["offset"] = value.nOffset;
        object["format"] = value.format.strName;
        result.values.push_back(object);
    }
    return true;
}

// The board has ended: whether its values are kept (used up when programmed), as its record says.
// They are settled with the record, in one transaction (CBoardValues::Record).
bool KeepValues(CBoardResult& result)
{
    const bool bUsed = result.facts.eOutcome == RunOutcome::Programmed;
    for (auto& object : result.values)
        object["kept"] = bUsed;
    return bUsed;
}

// The board has ended: its number used up when the device took the whole image, else given back.
void SettleSerial(CSerialNumbers& serials, const CSerialTicket& ticket, CBoardResult& result)
{
    const bool bUsed = result.facts.eOutcome == RunOutcome::Programmed;
    result.serial["kept"] = bUsed;
    std::string strError;
    // Not settled: the number stays handed out, never used again; the record says why.
    if (!serials.Settle(ticket, bUsed, strError))
        result.serial["state_error"] = strError;
}

// The record on disk first (the --log, then the line database's outbox with the settle of the
// board's values), then the result to the sinks. bRecord false: a board tried again after a
// passing refusal, whose first try is recorded already: not recorded again.
CBoardDone RecordAndReport(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts,
                           int nBoard, CBoardResult& result, const std::vector<CBoardValue>& vecValues = {},
                           bool bUsed = false, bool bRecord = true)
{
    CBoardDone done;
    done.record = BoardRecord(target, settings.strFirmware, result, nBoard, parts.clock.UtcText(), settings.strHost);
    AddBoardTrace(done.record, settings.trace);
    done.bRecorded = bRecord;
    if (parts.pValues && bRecord)
        parts.pValues->IdentifyRecord(done.record);
    if (parts.record && bRecord) {
        std::string strLogError;
        if (!parts.record(done.record, strLogError)) {
            // The board may be fine, but the line's record of it is not: never report success.
            result.strDetail = kRecordNotWritten + strLogError;
            if (result.nExit == kExitProgrammed)
                result.nExit = kExitFailed;
            if (result.strText.empty())
                result.strText = "Log Failure";
            // What the board event carries is what was reported, not the line that was lost.
            done.record["exit"] = result.nExit;
            done.record["text"] = result.strText;
            done.record["detail"] = result.strDetail;
        }
    }
    std::string strOutboxError;
    if (parts.pValues && bRecord && !parts.pValues->Record(done.record, vecValues, bUsed, strOutboxError)) {
        // In the --log, but it will never reach the line's database: no success either.
        result.strDetail = kRecordNotWritten + strOutboxError;
        if (result.nExit == kExitProgrammed)
            result.nExit = kExitFailed;
        if (result.strText.empty())
            result.strText = "Log Failure";
    }
    parts.events.OnEvent(ResultEvent(result));
    done.result = result;
    return done;
}

}  // namespace

CBoardDone RunBoard(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts, int nBoard,
                    bool bRetried)
{
    CBoardResult result;
    // Read once: the file named may be replaced or rewritten while the board runs, and the bytes
    // sent must be those checked and recorded. Gone when the board ends, however it ends.
    CImageCopy image;
    std::string strImageError;
    std::optional<CSerialTicket> ticket;
    std::vector<CBoardValue> vecValues;
    if (!ReadPinnedImage(settings, image, parts.clock.Now(), result)) {
        // refused, the reason in result
    } else if (parts.pSerials && !StampSerial(settings, *parts.pSerials, image.Bytes(), parts, result, ticket)) {
        // refused, the reason in result
    } else if (parts.pValues && !StampValues(settings, *parts.pValues, image.Bytes(), target, parts, result, vecValues)) {
        // refused, the reason in result
    } else if (!image.Write(strImageError)) {
        MarkRefused(parts.clock.Now(), result, StartFailure::Firmware, "Cannot open firmware file", strImageError);
    } else {
        result.strSentSha256 = image.SentHash().strSha256;
        parts.flash(target, image.Path(), result);
    }
    if (ticket)
        SettleSerial(*parts.pSerials, *ticket, result);
    const bool bUsed = KeepValues(result);
    // A board tried again and refused again, for the same passing reason, is the same refusal.
    const bool bRecord = !(bRetried && result.bRetry);
    return RecordAndReport(settings, target, parts, nBoard, result, vecValues, bUsed, bRecord);
}

CBoardDone RefuseBoard(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts, int nBoard,
                       const std::string& strText, const std::string& strDetail)
{
    CBoardResult result;
    std::string strIgnored;
    HashImage(settings, result, strIgnored);
    MarkRefused(parts.clock.Now(), result, StartFailure::Port, strText, strDetail);
    return RecordAndReport(settings, target, parts, nBoard, result);
}

bool CheckBoardImage(const CStationSettings& settings, const CSerialNumbers* pSerials, CBoardResult& result)
{
    const auto tNow = std::chrono::steady_clock::now();
    CImageCopy image;
    if (!ReadPinnedImage(settings, image, tNow, result))
        return false;
    return !pSerials || SerialFits(settings, pSerials->Settings(), image.Bytes().size(), tNow, result);
}
