#pragma once
// Command line of tarnwick-simdev.

#include <string>

// The steps of one run, in order. --silent-from names the first one that sends nothing.
enum class SimStep { None, Poll, Prompt, Erase, Xmodem };

struct CSimOptions {
    // Bootloader: its expected image (and so its size), or just its size.
    std::string strBootloader;
    std::string strBootImage;  // the content of strBootloader, loaded by the caller
    long nBootSize = -1;       // -1: not given
    std::string strBootOut;
    std::string strOut;
    bool bXmodemOnly = false;

    std::string strLink;
    long nBaud = 0;  // 0: no pacing
    std::string strGreeting;  // already decoded
    bool bGreeting = false;

    long nEraseMs = 200;
    long nStartIntervalMs = 1000;
    bool bChecksum = false;

    bool bPollJunk = false;
    bool bPollEcho = false;
    SimStep eSilentFrom = SimStep::None;
    long nNakFirst = 0;
    long nNakBlock = 1;
    bool bNeverAck = false;
    bool bNoEotAck = false;
    long nHangupAfter = 0;  // 0: never
    bool bStartJunk = false;
    long nChatterMs = 0;  // 0: never
    long nChaosSeed = -1;     // -1: no random faults
    long nFirmwareSize = -1;  // -1: EOT is acknowledged whatever arrived

    long nRuns = 1;          // 0: unlimited
    long nIdleTimeoutSec = 30;  // 0: never
    bool bTimestamps = false;
    bool bHelp = false;
};

// Fills opts from the arguments; on a usage error returns false with the reason in strError.
bool ParseSimOptions(int argc, char* argv[], CSimOptions& opts, std::string& strError);

// Decodes \n, \r, \\ and \xHH; anything else after a backslash is an error.
bool DecodeEscapes(const std::string& strText, std::string& strOut, std::string& strError);

const char* SimUsageText();
