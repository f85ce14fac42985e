/*
 * Times both directions of the device's line. Take stamps each byte read from the pty with its
 * arrival through the receive pacer and queues it, and HandOut and NextHandOut release the queue
 * as time passes. ScheduleReply times replies through the transmit pacer, starting from the
 * device's clock.
 */
#include "tools/paced_line.h"

#include <algorithm>

CPacedLine::CPacedLine(long nBaud)
    : m_rxPacer(nBaud), m_txPacer(nBaud)
{
}

void CPacedLine::NoteQuiet(SimTime tNow)
{
    m_tQuiet = std::max(m_tQuiet, tNow);
    m_bWatched = true;
}

void CPacedLine::Take(std::string_view svBytes, SimTime tNow)
{
    // Bytes read while unwatched count as sent when the pty was last seen empty: seen quiet at 100
    // ms and read at 130 ms, they queue from 100 ms.
    const SimTime tSent = m_bWatched || !IsPaced() ? tNow : m_tQuiet;
    for (const char c : svBytes)
        m_queue.push_back({static_cast<unsigned char>(c), m_rxPacer.Reserve(1, tSent)});
}

void CPacedLine::HandOut(SimTime tNow, std::vector<CArrivedByte>& vecOut)
{
    while (!m_queue.empty() && m_queue.front().tArrival <= tNow) {
        vecOut.push_back(m_queue.front());
        m_queue.pop_front();
    }
}

std::optional<SimTime> CPacedLine::NextHandOut() const
{
    if (m_queue.empty())
        return std::nullopt;
    // With the first byte due at 5 ms and the last at 40 ms, the device next looks at 15 ms.
    return std::min(m_queue.back().tArrival, m_queue.front().tArrival + kHandOutSlice);
}

bool CPacedLine::ShouldWatch(SimTime tNow) const { return !IsPaced() || tNow >= WatchFrom(); }

SimTime CPacedLine::WatchFrom() const { return m_rxPacer.IdleFrom() - kWatchMargin; }

SimTime CPacedLine::MoveDeviceTime(SimTime tTo)
{
    m_tDevice = std::max(m_tDevice, tTo);
    return m_tDevice;
}

void CPacedLine::ScheduleReply(std::size_t nCount, std::vector<SimTime>& vecDue)
{
    vecDue.clear();
    for (std::size_t i = 0; i < nCount; ++i)
        vecDue.push_back(m_txPacer.Reserve(1, m_tDevice));
}
