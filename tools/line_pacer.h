#pragma once
// One direction of a serial line: bytes cross it one after the other at 10 bits each.

#include <cstddef>
#include <cstdint>

#include "sim_time.h"

class CLinePacer {
public:
    explicit CLinePacer(long nBaud);

    bool IsPaced() const { return m_nBaud > 0; }
    // Queues nCount bytes behind those already on the line (or starts afresh when the line has
    // gone idle) and returns the moment the last of them has arrived. Times are computed from
    // an origin, not added up, so they do not drift.
    SimTime Reserve(std::size_t nCount, SimTime tNow);

private:
    SimTime EndOf(std::uint64_t nBytes) const;

    long m_nBaud;
    SimTime m_tOrigin {};
    std::uint64_t m_nBytes = 0;
};
