/*
 * Connects the --station options to the station loop, whose settings both functions take from
 * StationSettingsOf(options).
 */
#include "cli/flash_station.h"

#include "cli/flash_board.h"
#include "cli/flash_run.h"
#include "station/loop/station_loop.h"

bool CheckFlashStation(const CFlashOptions& options, const CSerialNumbers* pSerials, CBoardResult& result)
{
    // Short-circuits: when the image is refused, the bootloader is never checked, so result keeps
    // the image's refusal.
    return CheckBoardImage(StationSettingsOf(options), pSerials, result) && CheckBootloader(options, result);
}

int RunFlashStation(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, CSerialNumbers* pSerials,
                    CBoardValues* pValues)
{
    CFlashParts parts(options, events, log, pSerials, pValues);
    return RunStation(StationSettingsOf(options), parts.Parts());
}
