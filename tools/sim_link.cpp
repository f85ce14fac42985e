#include "tools/sim_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tools/sim_stop.h"

namespace {

constexpr auto kWriteStallLimit = std::chrono::seconds(5);
constexpr auto kHangupBackoff = std::chrono::milliseconds(100);
// Bytes read ahead from the loader that have not reached the device yet; more wait in the pty,
// so a loader that writes faster than the line is held back as by a real port's buffer.
constexpr std::size_t kInputCapacity = 4096;
// How long before a moment that must be met the device stops sleeping and polls instead: a
// wake-up on a busy machine is often this late.
constexpr auto kPollWindow = std::chrono::microseconds(200);

timespec ToTimespec(SimClock::duration left)
{
    const auto nNanos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    return timespec {static_cast<time_t>(nNanos / 1'000'000'000), static_cast<long>(nNanos % 1'000'000'000)};
}

}  // namespace

CSimLink::CSimLink(CRawPty& pty, CSimReporter& reporter, long nBaud)
    : m_pty(pty), m_reporter(reporter), m_line(nBaud)
{
    // Nobody can have written to the pty before its path is made known.
    m_line.NoteQuiet(SimClock::now());
    // Each wait of a paced line must end when asked: the default timer slack of 50 us per wait
    // would be late by most of a byte at 115200 baud.
    if (m_line.IsPaced())
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void CSimLink::Report(const std::string& strEvent) { m_reporter.Event(strEvent); }

void CSimLink::Sleep(std::chrono::milliseconds duration)
{
    // The work starts when the command that asked for it has arrived, not when it was read.
    const SimTime tDone = m_line.DeviceTime() + duration;
    if (SleepUntil(tDone))
        m_line.MoveDeviceTime(tDone);
}

bool CSimLink::SleepUntil(SimTime tUntil, bool bPrecise)
{
    while (SimClock::now() < tUntil) {
        if (!WaitOnce(tUntil, bPrecise))
            return false;
    }
    return !StopRequested();
}

bool CSimLink::WaitOnce(SimTime tWake, bool bPrecise)
{
    if (StopRequested())
        return false;
    SimTime tNow = SimClock::now();
    const bool bOpen = m_pty.IsOpen() && tNow >= m_tBackOffUntil;
    const bool bWatch = bOpen && m_line.Pending() < kInputCapacity && m_line.ShouldWatch(tNow);
    if (bWatch && !m_line.IsWatched()) {
        // First look after the pty went unwatched: what is there now was waiting already.
        TakeInput(tNow);
        return true;
    }
    const SimTime tAsked = tWake;
    if (!bWatch) {
        m_line.NoteUnwatched();
        if (bOpen && m_line.Pending() < kInputCapacity)
            tWake = std::min(tWake, m_line.WatchFrom());
        else if (m_pty.IsOpen() && !bOpen)
            tWake = std::min(tWake, m_tBackOffUntil);
    }
    // A process woken from sleep may run later than asked by more than a byte's time, so a
    // moment that must be met is slept towards and then polled for.
    SimTime tSleepUntil = tWake;
    if (bPrecise && m_line.IsPaced() && tWake == tAsked)
        tSleepUntil = tWake - kPollWindow <= tNow ? tNow : tWake - kPollWindow;
    pollfd aFds[2] = {{StopSignalFd(), POLLIN, 0}, {bWatch ? m_pty.Master() : -1, POLLIN, 0}};
    const timespec ts = ToTimespec(tSleepUntil - tNow);
    ::ppoll(aFds, 2, &ts, nullptr);
    if (StopRequested())
        return false;
    if (aFds[0].revents & POLLIN)
        DrainWakes();  // SIGUSR1: the caller looks at it next
    if (!bWatch)
        return true;
    tNow = SimClock::now();
    if (aFds[1].revents & POLLIN) {
        TakeInput(tNow);
    } else if (aFds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // No slave left or an error: poll() would report it again at once, so back off
        // instead of spinning.
        m_tBackOffUntil = tNow + kHangupBackoff;
    } else {
        m_line.NoteQuiet(tNow);
    }
    return true;
}

void CSimLink::TakeInput(SimTime tNow)
{
    char aBuffer[kInputCapacity];
    const std::size_t nWant = kInputCapacity - m_line.Pending();
    const ssize_t n = ::read(m_pty.Master(), aBuffer, nWant);
    if (n > 0) {
        m_line.Take(std::string_view(aBuffer, static_cast<std::size_t>(n)), tNow);
        if (static_cast<std::size_t>(n) < nWant)
            m_line.NoteQuiet(tNow);
        else
            m_line.NoteUnwatched();
    } else if (n < 0 && errno == EAGAIN) {
        m_line.NoteQuiet(tNow);
    } else if (n == 0 || errno != EINTR) {
        m_tBackOffUntil = tNow + kHangupBackoff;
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
            if ((aFds[1].revents & POLLIN) && !StopRequested())
                DrainWakes();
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
    if (!m_line.IsPaced()) {
        WriteAll(svBytes.data(), svBytes.size());
        return;
    }
    // Each byte reaches the loader only once its ten bits have crossed the line; bytes whose
    // time has already come (the device was late) go out together.
    m_line.ScheduleReply(svBytes.size(), m_vecDue);
    std::size_t i = 0;
    while (i < svBytes.size()) {
        if (!SleepUntil(m_vecDue[i], true))
            return;
        const SimTime tNow = SimClock::now();
        std::size_t nEnd = i + 1;
        while (nEnd < svBytes.size() && m_vecDue[nEnd] <= tNow)
            ++nEnd;
        if (!WriteAll(svBytes.data() + i, nEnd - i))
            return;
        i = nEnd;
    }
}

bool CSimLink::Receive(SimTime tUntil, std::vector<CArrivedByte>& vecOut)
{
    for (;;) {
        const SimTime tNow = SimClock::now();
        m_line.HandOut(tNow, vecOut);
        if (!vecOut.empty() || tNow >= tUntil)
            return !StopRequested();
        SimTime tWake = tUntil;
        if (const auto tHandOut = m_line.NextHandOut())
            tWake = std::min(tWake, *tHandOut);
        // The last byte on the line is met exactly: the device's answer is timed from it.
        if (!WaitOnce(tWake, m_line.Pending() > 0 && tWake == m_line.ArrivalOfLast()))
            return false;
    }
}

void CSimLink::WaitUntilRead(std::chrono::milliseconds limit)
{
    // The pty moves bytes to the slave's queue asynchronously: trust an empty queue only
    // when it has been seen empty twice.
    const SimTime tGiveUp = SimClock::now() + limit;
    int nEmptySeen = 0;
    while (m_pty.IsOpen() && SimClock::now() < tGiveUp) {
        nEmptySeen = m_pty.PendingAtSlave() <= 0 ? nEmptySeen + 1 : 0;
        if (nEmptySeen >= 2)
            return;
        if (!SleepUntil(SimClock::now() + std::chrono::milliseconds(20)))
            return;
    }
}

void CSimLink::WaitForLoaderToClose(std::chrono::milliseconds limit)
{
    m_pty.ReleaseSlave();
    const SimTime tGiveUp = SimClock::now() + limit;
    while (m_pty.IsOpen() && !StopRequested()) {
        const SimTime tNow = SimClock::now();
        if (tNow >= tGiveUp)
            return;
        pollfd aFds[2] = {{StopSignalFd(), POLLIN, 0}, {m_pty.Master(), POLLIN, 0}};
        const timespec ts = ToTimespec(tGiveUp - tNow);
        if (::ppoll(aFds, 2, &ts, nullptr) <= 0)
            continue;
        if (aFds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            return;
        if (aFds[1].revents & POLLIN) {
            char aBuffer[kInputCapacity];
            const ssize_t n = ::read(m_pty.Master(), aBuffer, sizeof aBuffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return;  // EIO: no slave is open any more
        }
    }
}

bool CSimLink::Replug(std::chrono::milliseconds away, std::string& strError)
{
    m_pty.Close();
    Report("hangup");
    if (!SleepUntil(SimClock::now() + away))
        return false;
    if (!m_pty.Open(strError))
        return false;
    m_tBackOffUntil = {};
    // What was on its way when the line went has gone with it.
    DiscardInput();
    return true;
}

void CSimLink::DiscardInput()
{
    std::vector<CArrivedByte> vecLost;
    m_line.HandOut(SimTime::max(), vecLost);
    char aBuffer[kInputCapacity];
    while (m_pty.IsOpen() && ::read(m_pty.Master(), aBuffer, sizeof aBuffer) > 0) {
    }
    m_line.NoteQuiet(SimClock::now());
}

void CSimLink::HangUp()
{
    WaitUntilRead(std::chrono::seconds(2));
    m_pty.Close();
    m_bHungUp = true;
    Report("hangup");
}
