#pragma once
// One board from start to record, the same for a single run and each board of a station: the
// image read once into the board's copy, hashed and held to its pinned digest, the board flashed
// with that copy (by the front end's run), its record written, then its result told to the sinks. The clock, the run, the record's writer
// and the sinks are passed in, so that a station runs the same over a clock and ports of a
// test's own.
//
// Threads: the station's main thread; one board at a time per process (the engine runs one
// download).

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "station/board/board_record.h"
#include "station/board/board_result.h"
#include "station/values/board_values.h"
#include "station/events/event_objects.h"
#include "station/loop/port_watch.h"
#include "station/serial/serial_numbers.h"
#include "station/events/station_events.h"
#include "station/loop/station_waits.h"

// What a station is told by its front end.
struct CStationSettings {
    std::string strPort;      // as given: the port the waits name and the record holds
    std::string strFirmware;  // the image, as given
    std::string strSha256;    // the image's pinned digest, lower case; empty: any image
    std::string strHost;      // this computer's name, for the records
    CBoardTrace trace;        // the station's name, work order and operator, for the records
    StationWait eWait = StationWait::Plug;
};

// Time and the stop request, as the station sees them.
class CStationClock {
public:
    virtual ~CStationClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // Waits d (the system's clock: sleeps; a test's: moves its time on).
    virtual void Sleep(std::chrono::milliseconds d) = 0;
    // The exit status a stop asks for (130 for Ctrl+C, 143 for SIGTERM), 0 while none is asked:
    // Ctrl+C or a stop asked of the program.
    virtual int StopExit() = 0;
    bool StopRequested() { return StopExit() != 0; }
    // Now in UTC as ISO 8601 with milliseconds, for the records.
    virtual std::string UtcText() = 0;
};

// Flashes the board at target with the image at strImage (the board's private copy of the
// settings' image, station/image/image_copy.h: what the engine opens): fills result's facts, exit
// status, text, detail and times, and tells the sinks the run's status lines and progress itself.
using BoardFlash = std::function<void(const CBoardTarget& target, const std::string& strImage, CBoardResult& result)>;
// Writes a board's record (one line of the --log file) and waits until it is on the disk; false
// with strError when it was not.
using RecordWrite = std::function<bool(const nlohmann::ordered_json& record, std::string& strError)>;
// Waits for the operator's Enter between boards.
using EnterWait = std::function<WaitEnd()>;

// The parts a station works with, all the caller's. record may be empty (no --log). RunStation
// alone uses pPorts (each board's target; in plug mode the waits too) and enter (enter mode).
// pSerials: the numbers written into the boards (opened already); none without it.
struct CStationParts {
    CStationClock& clock;
    CStationEvents& events;
    BoardFlash flash;
    RecordWrite record;
    CPortWatch* pPorts = nullptr;
    EnterWait enter;
    CSerialNumbers* pSerials = nullptr;
    CBoardValues* pValues = nullptr;
};

// What one board ended with, and its record.
struct CBoardDone {
    CBoardResult result;
    nlohmann::ordered_json record;
    // False for a board tried again and refused again for the same passing reason: the same
    // refusal as its first try, which alone is recorded and counted.
    bool bRecorded = true;
};

// Flashes the board at target (nBoard: its number in a station, 0 for a single run). The image is
// read once, into the board's private copy: the pin and the record's "sha256" are of those bytes,
// and the run sends that copy, removed when the board ends. A pinned digest that the image does
// not have, or an image that cannot be read (or copied), refuses the board before any port is
// opened (exit status 2). A record that cannot be written makes the result a failure (exit status
// 1, its reason the detail): the board may be fine, its record is not.
//
// With parts.pSerials, the board's copy gets the next number at its offset (the record's
// "sent_sha256" is of those bytes), handed out after the pin is checked and settled when the
// board ends: used up when the device took the whole image ("programmed", even when the record
// then fails: the board holds the number), given back otherwise. A number that does not fit the
// image, numbers run out, or a state that cannot be read or written refuse the board as a
// firmware start failure (exit status 2; a station stops).
//
// With parts.pValues, the same for each pool's value (the record's "values"), all handed out
// together once every one is known to fit: a pool whose value would end past the image's end, an
// empty pool or a server's refusal refuse the board as a firmware start failure; a server not
// answering refuses it as "line database not answering: ..." with result.bRetry set (a station
// waits and tries again). Nothing is sent before the hand-out is on the server.
//
// With parts.pValues every board's record also goes to the line's database (its "record_id"
// given before it is written anywhere), after the --log and with the settle of its values; a
// record that cannot be kept for it fails the board as a --log that cannot be written does.
// bRetried: the board before was this one, refused for a passing reason and tried again; refused
// so again, it is not recorded again (its first refusal is), so that a board waiting for the
// server leaves one record, not one a try.
CBoardDone RunBoard(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts, int nBoard,
                    bool bRetried = false);

// Whether a board of these settings could start as far as its image goes, checked as RunBoard
// checks each board (before a station's first, so that a station every board of which would be
// refused the same way refuses itself at the start): the image read, held to the pin, and the
// board's number fitting in it (none is handed out). False with the refusal in result (a start
// failure of the firmware, exit status 2; its times the moment of the check).
bool CheckBoardImage(const CStationSettings& settings, const CSerialNumbers* pSerials, CBoardResult& result);

// A board refused before any port was opened (strText, strDetail: why; a port not found or not
// told apart): reported and recorded as a start failure with exit status 2, the image hashed so
// that the record still says which image was meant. Every board refused so goes through here, so
// that none goes unrecorded.
CBoardDone RefuseBoard(const CStationSettings& settings, const CBoardTarget& target, CStationParts& parts, int nBoard,
                       const std::string& strText, const std::string& strDetail);
