#include "cli/flash_station.h"

#include "cli/flash_board.h"
#include "station/station_loop.h"

int RunFlashStation(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, CSerialNumbers* pSerials,
                    CBoardValues* pValues)
{
    CFlashParts parts(options, events, log, pSerials, pValues);
    return RunStation(StationSettingsOf(options), parts.Parts());
}
