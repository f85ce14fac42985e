/*
 * Turns the command-line options into the parts a station run needs, then runs or refuses one
 * board with them. The ...Of helpers derive the settings, trace and target from CFlashOptions.
 * CFlashParts owns a system clock and a port watch, and fills a CStationParts whose flash, record
 * and Enter callbacks use them. FlashBoard and RefuseFlashBoard each build a CFlashParts, pass its
 * parts to RunBoard or RefuseBoard, and return the result's exit status. The callbacks keep
 * references to options, events and log, so those must outlive the CFlashParts.
 */
#include "cli/flash_board.h"

#include <thread>

#include "cli/flash_platform.h"
#include "cli/flash_run.h"
#include "engine/port_names.h"
#include "station/loop/station_loop.h"

std::string PortDeviceOf(const CFlashOptions& options)
{
    if (!options.strDevicePath.empty())
        return options.strDevicePath;
    // An explicit device path wins. A usb: or at: query has no device until its adapter is found,
    // so it yields an empty string. Otherwise the port number is mapped to its device.
    return options.query.Empty() ? PortDevice(options.nPort) : std::string();
}

CStationSettings StationSettingsOf(const CFlashOptions& options)
{
    CStationSettings settings;
    settings.strPort = options.strPort;
    settings.strFirmware = options.strFirmware;
    settings.strSha256 = options.strSha256;
    settings.strHost = HostName();
    settings.trace = BoardTraceOf(options);
    // Only Enter mode waits for the key; every other mode, including no station at all, waits for
    // a plug.
    settings.eWait = options.eStation == StationMode::Enter ? StationWait::Enter : StationWait::Plug;
    return settings;
}

CBoardTrace BoardTraceOf(const CFlashOptions& options)
{
    return {options.strStationName.empty() ? HostName() : options.strStationName, options.strWorkOrder, options.strOperator};
}

CBoardTarget BoardTargetOf(const CFlashOptions& options)
{
    return {options.strPort, PortDeviceOf(options), options.strSlotName};
}

std::chrono::steady_clock::time_point CSystemClock::Now()
{
    return std::chrono::steady_clock::now();
}

void CSystemClock::Sleep(std::chrono::milliseconds d)
{
    std::this_thread::sleep_for(d);
}

int CSystemClock::StopExit()
{
    return PendingStopExit();
}

std::string CSystemClock::UtcText()
{
    return UtcTimeNow();
}

CFlashParts::CFlashParts(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, CSerialNumbers* pSerials,
                         CBoardValues* pValues)
    // A plug station's usb:SERIAL or at:LOCATION is the adapter that comes with each board;
    // anywhere else the port was found before the first board.
    : m_ports(BoardTargetOf(options), options.eStation == StationMode::Plug ? options.query : CPortQuery {}),
      m_parts {m_clock, events, {}, {}, &m_ports, {}, pSerials, pValues}
{
    m_parts.flash = [this, &options, &events](const CBoardTarget& target, const std::string& strImage, CBoardResult& result) {
        // This copy is made for each board. When a query found the adapter, the target's port and
        // device replace the options' own for this run, and the shared options stay unchanged.
        CFlashOptions boardOptions = options;
        if (!options.query.Empty()) {
            boardOptions.strPort = target.strPort;
            boardOptions.strDevicePath = target.strDevice;
        }
        CFlashRun run(boardOptions, strImage, events, m_clock);
        run.Run(result);
    };
    // Without an open log the record callback is left empty, as the brace initialisation set it.
    if (log.IsOpen()) {
        m_parts.record = [&log](const nlohmann::ordered_json& record, std::string& strError) {
            return log.Append(JsonLine(record), strError);
        };
    }
    // The wait polls in kPollSlice steps and ends early once m_clock.StopRequested() returns true.
    m_parts.enter = [this] { return WaitForEnter(kPollSlice, [this] { return m_clock.StopRequested(); }); };
}

int FlashBoard(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, CSerialNumbers* pSerials,
               CBoardValues* pValues)
{
    CFlashParts parts(options, events, log, pSerials, pValues);
    return RunBoard(StationSettingsOf(options), BoardTargetOf(options), parts.Parts(), 0).result.nExit;
}

int RefuseFlashBoard(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, const std::string& strText,
                     const std::string& strDetail, CBoardValues* pValues)
{
    CFlashParts parts(options, events, log, nullptr, pValues);
    // The device is left empty, because a refused board's adapter was not found or could not be
    // told apart.
    return RefuseBoard(StationSettingsOf(options), {options.strPort, std::string(), options.strSlotName}, parts.Parts(), 0,
                       strText, strDetail)
        .result.nExit;
}
