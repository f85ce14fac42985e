#include "cli/flash_station.h"

#include "cli/flash_board.h"
#include "station/loop/station_loop.h"

int RunFlashStation(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, CSerialNumbers* pSerials)
{
    CFlashParts parts(options, events, log, pSerials);
    return RunStation(StationSettingsOf(options), parts.Parts());
}
