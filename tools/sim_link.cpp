#include "sim_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "sim_stop.h"

namespace {

constexpr auto kWriteStallLimit = std::chrono::seconds(5);
constexpr auto kHangupBackoff = std::chrono::milliseconds(100);

timespec ToTimespec(SimClock::duration left)
{
    const auto nNanos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    return timespec {static_cast<time_t>(nNanos / 1'000'000'000), static_cast<long>(nNanos % 1'000'000'000)};
}

}  // namespace

CSimLink::CSimLink(CSimPty& pty, CSimReporter& reporter, long nBaud)
    : m_pty(pty), m_reporter(reporter), m_txPacer(nBaud), m_rxPacer(nBaud),
      // Small reads when paced, so each chunk is released close to when its bytes would arrive.
      m_nReadChunk(nBaud > 0 ? std::clamp<std::size_t>(static_cast<std::size_t>(nBaud) / 2000, 1, 4096) : 4096)
{
}

void CSimLink::Report(const std::string& strEvent) { m_reporter.Event(strEvent); }

void CSimLink::Sleep(std::chrono::milliseconds duration) { SleepUntil(SimClock::now() + duration); }

bool CSimLink::SleepUntil(SimTime tUntil)
{
    for (;;) {
        if (StopRequested())
            return false;
        const SimTime tNow = SimClock::now();
        if (tNow >= tUntil)
            return true;
        pollfd pfd {StopSignalFd(), POLLIN, 0};
        const timespec ts = ToTimespec(tUntil - tNow);
        ::ppoll(&pfd, 1, &ts, nullptr);
    }
}

bool CSimLink::WriteAll(const char* pData, std::size_t nSize)
{
    const SimTime tGiveUp = SimClock::now() + kWriteStallLimit;
    while (nSize > 0 && m_pty.IsOpen()) {
        const ssize_t n = ::write(m_pty.Master(), pData, nSize);
        if (n > 0) {
            pData += n;
            nSize -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && SimClock::now() < tGiveUp && !StopRequested()) {
            pollfd aFds[2] = {{m_pty.Master(), POLLOUT, 0}, {StopSignalFd(), POLLIN, 0}};
            ::poll(aFds, 2, 100);
            continue;
        }
        const std::string strWhy = n < 0 ? std::strerror(errno) : "nothing written";
        Report("output dropped, " + std::to_string(nSize) + " bytes (" + strWhy + ")");
        return false;
    }
    return nSize == 0;
}

void CSimLink::WriteRaw(std::string_view svBytes) { WriteAll(svBytes.data(), svBytes.size()); }

void CSimLink::Send(std::string_view svBytes)
{
    if (!m_txPacer.IsPaced()) {
        WriteAll(svBytes.data(), svBytes.size());
        return;
    }
    // Each byte reaches the loader only once its ten bits have crossed the line.
    for (const char c : svBytes) {
        if (!SleepUntil(m_txPacer.Reserve(1, SimClock::now())) || !WriteAll(&c, 1))
            return;
    }
}

bool CSimLink::Receive(SimTime tUntil, std::string& strOut)
{
    if (!m_pty.IsOpen())
        return SleepUntil(tUntil);
    pollfd aFds[2] = {{m_pty.Master(), POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    const timespec ts = ToTimespec(tUntil - SimClock::now());
    const int nReady = ::ppoll(aFds, 2, &ts, nullptr);
    if (StopRequested())
        return false;
    if (nReady <= 0)
        return true;
    if (aFds[0].revents & POLLIN) {
        char aBuffer[4096];
        const ssize_t n = ::read(m_pty.Master(), aBuffer, std::min(sizeof aBuffer, m_nReadChunk));
        if (n > 0) {
            if (!SleepUntil(m_rxPacer.Reserve(static_cast<std::size_t>(n), SimClock::now())))
                return false;
            strOut.append(aBuffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
    } else if (!(aFds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        return true;
    }
    // No slave left or an error: poll() would report it again at once, so back off
    // instead of spinning.
    return SleepUntil(SimClock::now() + kHangupBackoff);
}

void CSimLink::WaitUntilRead(std::chrono::milliseconds limit)
{
    // The pty moves bytes to the slave's queue asynchronously: trust an empty queue only
    // when it has been seen empty twice.
    const SimTime tGiveUp = SimClock::now() + limit;
    int nEmptySeen = 0;
    while (m_pty.IsOpen() && SimClock::now() < tGiveUp) {
        nEmptySeen = m_pty.PendingForLoader() <= 0 ? nEmptySeen + 1 : 0;
        if (nEmptySeen >= 2)
            return;
        if (!SleepUntil(SimClock::now() + std::chrono::milliseconds(20)))
            return;
    }
}

void CSimLink::HangUp()
{
    WaitUntilRead(std::chrono::seconds(2));
    m_pty.Close();
    m_bHungUp = true;
    Report("hangup");
}
