#pragma once
// What one run did, as data: how it ended, why it could not start, when each phase began and
// ended, and what the XMODEM transfer met on the way. The engine records it while the run goes;
// a front end reads it to report the run, never the texts or icons of its boxes.
//
// Threads: StartDownload clears it on the UI thread before the worker starts; from then on only
// the worker writes it. The UI thread may read it while it serves a request of the worker (the
// worker is waiting then) and once the run is no longer busy.

#include <array>
#include <chrono>
#include <optional>
#include <string>

enum class RunOutcome : unsigned char {
    Undecided,       // still under way, or never started
    Programmed,      // the receiver acknowledged the end of the image
    TransferFailed,  // the transfer gave up (retry limit, end not acknowledged, image unreadable),
                     // or the port went away during the run (strPortLost)
    StartFailed,     // an image or the port could not be opened; nothing was sent
    Cancelled,       // stopped by CancelDownload before the run decided
};

// What could not be opened when the outcome is StartFailed.
enum class StartFailure : unsigned char { None, Bootloader, Firmware, Port, Worker };

// The check the receiver chose with its start request.
enum class CheckMode : unsigned char { Unknown, Crc16, Checksum };

// The run's phases in their order on the line.
enum class RunPhase : unsigned char {
    Poll,          // "!DL\n" until "G\n"
    Bootloader,    // the bootloader image goes out
    Prompt,        // until the first "$"
    Erase,         // "erase_pfall e000\n" until "$"
    StartRequest,  // "dlbinpf+b\n" until the receiver listens and asks for its check
    Transfer,      // the blocks, each until acknowledged
    End,           // EOT until acknowledged
};
constexpr int RUN_PHASE_COUNT = 7;

struct CPhaseTimes {
    std::optional<std::chrono::steady_clock::time_point> tStart;
    std::optional<std::chrono::steady_clock::time_point> tEnd;  // set when the phase completed
};

struct CRunFacts {
    RunOutcome eOutcome = RunOutcome::Undecided;
    StartFailure eStartFailure = StartFailure::None;
    // Which file or port could not be opened, with the system's reason ("path: reason (hint)").
    std::string strStartDetail;
    // The bootloader image the run opened (or last tried), as the run named it; a record of the
    // board says which bootloader it got.
    std::string strBootloaderPath;

    // How the port went away mid-run ("device: reason (hint)"); empty while it did not.
    std::string strPortLost;

    std::array<CPhaseTimes, RUN_PHASE_COUNT> aPhases {};
    CheckMode eCheckMode = CheckMode::Unknown;
    long lBlocksSent = 0;        // blocks put on the line, resends included
    long lBlocksAcked = 0;       // blocks the receiver acknowledged
    int nRetries = 0;            // blocks sent again after six reads without ACK
    int nTimeouts = 0;           // reads that timed out while an acknowledgement was awaited
    int nNaks = 0;               // NAKs received while an acknowledgement was awaited
    long long llImageBytes = 0;  // the firmware image's size
    long long llBytesAcked = 0;  // image bytes in acknowledged blocks
    long long llWireBytes = 0;   // every byte of the transfer put on the line: frames, resends, EOT

    CPhaseTimes& Phase(RunPhase ePhase) { return aPhases[static_cast<int>(ePhase)]; }
    const CPhaseTimes& Phase(RunPhase ePhase) const { return aPhases[static_cast<int>(ePhase)]; }
};
