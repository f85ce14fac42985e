#include "tools/line_pacer.h"

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000ULL;
constexpr std::uint64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

}  // namespace

CLinePacer::CLinePacer(long nBaud)
    : m_nBaud(nBaud)
{
}

SimTime CLinePacer::EndOf(std::uint64_t nBytes) const
{
    if (!IsPaced())
        return m_tOrigin;
    // Whole seconds of bits first, so the product cannot overflow however long the run.
    const auto nBaud = static_cast<std::uint64_t>(m_nBaud);
    const std::uint64_t nBits = nBytes * kBitsPerByte;
    const std::uint64_t nNanos = nBits / nBaud * kNanosPerSecond + nBits % nBaud * kNanosPerSecond / nBaud;
    return m_tOrigin + std::chrono::nanoseconds(nNanos);
}

SimTime CLinePacer::Reserve(std::size_t nCount, SimTime tEarliest)
{
    if (!IsPaced() || IdleFrom() < tEarliest) {
        m_tOrigin = tEarliest;
        m_nBytes = 0;
    }
    m_nBytes += nCount;
    return EndOf(m_nBytes);
}
