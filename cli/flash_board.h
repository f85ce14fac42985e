#pragma once
// One board from start to record: the image hashed and held to --sha256, the run, the --log
// record (on disk before anything is reported), then the result on the output.
//
// Threads: the main thread; one board at a time per process (the engine runs one download).

#include <string>

#include <nlohmann/json.hpp>

#include "cli/flash_log.h"
#include "cli/flash_options.h"
#include "cli/flash_output.h"
#include "cli/flash_result.h"

// Flashes the board on options' port. nBoard numbers the boards of a station (0 for a single
// run: no number in the record). The result's exit status is the board's, made 1 when its record
// could not be written (the reason then in its detail and on standard error).
CBoardResult FlashBoard(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log, int nBoard);

// A board the station refused before opening any port (strText, strDetail: why; for example two
// adapters with the serial number of usb:SERIAL): reported and recorded as a start failure with
// exit status 2, the image hashed so that the record still says which image was meant.
CBoardResult RefuseBoard(const CFlashOptions& options, CFlashOutput& output, CFlashLog& log, int nBoard,
                         const std::string& strText, const std::string& strDetail);

// The --log record of a board: the result object's fields and "time", "host", "version",
// "port", "adapter", "firmware", "bootloader_sha256" (and "board" in a station).
nlohmann::ordered_json LogRecord(const CFlashOptions& options, const CBoardResult& result, int nBoard);

// The device the options' port stands for now (COMn's mapping, or the path given); empty for a
// usb:SERIAL not yet found.
std::string PortDeviceOf(const CFlashOptions& options);
