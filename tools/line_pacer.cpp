#include "line_pacer.h"

CLinePacer::CLinePacer(long nBaud)
    : m_nBaud(nBaud)
{
}

SimTime CLinePacer::EndOf(std::uint64_t nBytes) const
{
    const std::uint64_t nNanos = nBytes * 10'000'000'000ULL / static_cast<std::uint64_t>(m_nBaud);
    return m_tOrigin + std::chrono::nanoseconds(nNanos);
}

SimTime CLinePacer::Reserve(std::size_t nCount, SimTime tNow)
{
    if (!IsPaced())
        return tNow;
    if (EndOf(m_nBytes) < tNow) {
        m_tOrigin = tNow;
        m_nBytes = 0;
    }
    m_nBytes += nCount;
    return EndOf(m_nBytes);
}
