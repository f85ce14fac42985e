#pragma once
// This program's parts of a station (station/loop/station_board.h): its options as the station's
// settings, the board's run (CFlashRun), the --log file as the records' writer, and the system's
// clock with Ctrl+C as the stop.
//
// Threads: the main thread; one board at a time per process (the engine runs one download).

#include <memory>
#include <string>

#include "cli/flash_log.h"
#include "cli/flash_options.h"
#include "station/loop/station_board.h"

// The options a station needs, and where the board is: the port as given and the device it
// stands for now (COMn's mapping, or the path given; empty for a usb:SERIAL or at:LOCATION not
// yet found), and the slot's name.
CStationSettings StationSettingsOf(const CFlashOptions& options);
// The station's name (--station-name, else this computer's), work order and operator.
CBoardTrace BoardTraceOf(const CFlashOptions& options);
CBoardTarget BoardTargetOf(const CFlashOptions& options);
std::string PortDeviceOf(const CFlashOptions& options);

// The system's clock: sleeps really, and a stop is Ctrl+C (or SIGTERM) as flash_platform sees it.
class CSystemClock : public CStationClock {
public:
    std::chrono::steady_clock::time_point Now() override;
    void Sleep(std::chrono::milliseconds d) override;
    int StopExit() override;
    std::string UtcText() override;
};

// The parts of options' station or single board, for events: the run flashes the target with
// options' other settings; records go to log when it is open; in a plug station with usb:SERIAL
// or at:LOCATION the adapter is looked up at every board, else the port is options' own; pSerials
// (opened, or none) numbers the boards, pValues (or none) gives them the line's values.
class CFlashParts {
public:
    CFlashParts(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, CSerialNumbers* pSerials = nullptr,
                CBoardValues* pValues = nullptr);
    CFlashParts(const CFlashParts&) = delete;
    CFlashParts& operator=(const CFlashParts&) = delete;
    CStationParts& Parts() { return m_parts; }

private:
    CSystemClock m_clock;
    CSystemPortWatch m_ports;
    CStationParts m_parts;
};

// Flashes the board on options' port, once, with the next of pSerials' numbers (when given): its
// exit status (made 1 when its record could not be written, the reason then in the result's
// detail).
int FlashBoard(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, CSerialNumbers* pSerials = nullptr,
               CBoardValues* pValues = nullptr);

// Refuses the board on options' port before it starts (strText, strDetail: why; its usb:SERIAL or
// at:LOCATION not found, or not told apart): reported and recorded as every refused board is (in
// the line's database too, with pValues). Its exit status.
int RefuseFlashBoard(const CFlashOptions& options, CStationEvents& events, CFlashLog& log, const std::string& strText,
                     const std::string& strDetail, CBoardValues* pValues = nullptr);
