#include "station/station_board.h"

#include <utility>

#include "station/image_copy.h"
#include "station/image_hash.h"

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

void MarkRefused(CStationParts& parts, CBoardResult& result, StartFailure eFailure, std::string strText,
                 std::string strDetail)
{
    result.tStart = result.tEnd = parts.clock.Now();
    result.facts.eOutcome = RunOutcome::StartFailed;
    result.facts.eStartFailure = eFailure;
    result.nExit = kExitNotStarted;
    result.strText = std::move(strText);
    result.strDetail = std::move(strDetail);
}

// The record on disk first, then the result to the sinks.
CBoardDone RecordAndReport(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts,
                           int nBoard, CBoardResult& result)
{
    CBoardDone done;
    done.record = BoardRecord(target, settings.strFirmware, result, nBoard, parts.clock.UtcText(), settings.strHost);
    if (parts.record) {
        std::string strLogError;
        if (!parts.record(done.record, strLogError)) {
            // The board may be fine, but the line's record of it is not: never report success.
            result.strDetail = "record not written: " + strLogError;
            result.bDetailShown = false;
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
    parts.events.OnEvent(ResultEvent(result));
    done.result = result;
    return done;
}

}  // namespace

CBoardDone RunBoard(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts, int nBoard)
{
    CBoardResult result;
    // Read once: the file named may be replaced or rewritten while the board runs, and the bytes
    // sent must be those checked and recorded. Gone when the board ends, however it ends.
    CImageCopy image;
    std::string strImageError;
    if (!image.Make(settings.strFirmware, strImageError)) {
        MarkRefused(parts, result, StartFailure::Firmware, "Cannot open firmware file", strImageError);
    } else {
        result.strSha256 = image.Hash().strSha256;
        result.llImageBytes = image.Hash().llBytes;
        if (!settings.strSha256.empty() && result.strSha256 != settings.strSha256) {
            // The line pins its released image: any other is refused before the port is opened.
            MarkRefused(parts, result, StartFailure::Firmware, "Firmware image does not match --sha256",
                        settings.strFirmware + ": SHA-256 " + result.strSha256 + ", expected " + settings.strSha256);
        } else {
            parts.flash(target, image.Path(), result);
        }
    }
    return RecordAndReport(settings, target, parts, nBoard, result);
}

CBoardDone RefuseBoard(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts, int nBoard,
                       const std::string& strText, const std::string& strDetail)
{
    CBoardResult result;
    std::string strIgnored;
    HashImage(settings, result, strIgnored);
    MarkRefused(parts, result, StartFailure::Port, strText, strDetail);
    return RecordAndReport(settings, target, parts, nBoard, result);
}
