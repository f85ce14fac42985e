#pragma once
// The serial port's platform layer played from memory, for fuzzing the engine: the device's bytes
// come from a buffer, each read takes one (or reports a read time-out at once), and what the
// engine writes is counted. Once the buffer is used up, the next read cancels the run, as an
// operator would at a wait that no longer moves; from then on every read is counted, so a run
// that does not stop at once is seen.
//
// In the buffer, 0xFF 0xFF is the byte 0xFF, 0xFF 0xFE a hang-up (the line lost for good) and 0xFF
// followed by anything else is a read that
// timed out. Threads: set up on the test's thread before the worker starts, read back after it
// has ended.

#include <cstddef>
#include <cstdint>

struct CFakeLine {
    const std::uint8_t* pData = nullptr;
    std::size_t nSize = 0;
    std::size_t nPos = 0;
    long nReads = 0;
    long nReadsAfterCancel = 0;
    bool bCancelled = false;
    int nLastRead = -1;      // the last byte delivered, or -1 for a time-out
    int nLastWritten = -1;
    long nWritten = 0;
};

extern CFakeLine g_FakeLine;
