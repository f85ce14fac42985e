#pragma once
// One direction of a serial line: bytes cross it one after the other at 10 bits each.

#include <cstddef>
#include <cstdint>

#include "tools/sim_time.h"

class CLinePacer {
public:
    explicit CLinePacer(long nBaud);

    bool IsPaced() const { return m_nBaud > 0; }
    // Queues nCount bytes behind those already on the line and returns the moment the last of
    // them has arrived. They start when the line falls idle, or at tEarliest (the moment they
    // were sent) when the line is idle by then. Times are computed from the origin of the
    // current run of back-to-back bytes, not added up, so they neither drift nor take in the
    // caller's lateness. Unpaced, the bytes arrive at tEarliest.
    SimTime Reserve(std::size_t nCount, SimTime tEarliest);
    // The moment the last byte reserved so far has arrived: the line is idle from then on.
    SimTime IdleFrom() const { return EndOf(m_nBytes); }

private:
    SimTime EndOf(std::uint64_t nBytes) const;

    long m_nBaud;
    SimTime m_tOrigin {};
    std::uint64_t m_nBytes = 0;
};
