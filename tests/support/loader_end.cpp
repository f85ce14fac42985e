/*
 * Plays the loader's side of a serial line on a pty slave opened raw at 115200 baud. Writes go out
 * whole, reads record each byte's arrival time, and a separate wait watches for the device hanging
 * up. Every wait is bounded by a deadline that MsLeft turns into a poll time-out.
 */
#include "tests/support/loader_end.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Milliseconds left for poll, clamped at 0 so that a passed deadline polls without waiting instead
// of giving a negative, unbounded wait.
int MsLeft(CLoaderEnd::Clock::time_point tDeadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - CLoaderEnd::Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

CLoaderEnd::CLoaderEnd(const std::string& strPath)
{
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    m_fd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error("cannot open " + strPath);
    termios tio {};
    ::tcgetattr(m_fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(m_fd, TCSANOW, &tio);
}

CLoaderEnd::~CLoaderEnd()
{
    Close();
}

void CLoaderEnd::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

CLoaderEnd::Clock::time_point CLoaderEnd::Write(const std::string& strData) const
{
    const Clock::time_point tStart = Clock::now();
    std::size_t nDone = 0;
    while (nDone < strData.size()) {
        const ssize_t n = ::write(m_fd, strData.data() + nDone, strData.size() - nDone);
        if (n <= 0 && errno != EINTR)
            throw std::runtime_error("write to the slave failed");
        // An interrupted call with nothing written adds nothing and retries.
        nDone += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return tStart;
}

std::string CLoaderEnd::Read(std::size_t nCount, std::chrono::milliseconds timeout,
                             std::vector<Clock::time_point>* pSeen) const
{
    std::string strData;
    if (pSeen)
        pSeen->clear();
    const auto tDeadline = Clock::now() + timeout;
    while (strData.size() < nCount) {
        pollfd pfd {m_fd, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, MsLeft(tDeadline));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0 || !(pfd.revents & POLLIN))
            break;
        char aBuffer[4096];
        // Never reads past nCount, so later bytes stay for the next Read.
        const ssize_t n = ::read(m_fd, aBuffer, std::min(sizeof aBuffer, nCount - strData.size()));
        const Clock::time_point tSeen = Clock::now();
        if (n <= 0)
            break;
        strData.append(aBuffer, static_cast<std::size_t>(n));
        if (pSeen)
            pSeen->insert(pSeen->end(), static_cast<std::size_t>(n), tSeen);
    }
    return strData;
}

bool CLoaderEnd::SeesHangUp(std::chrono::milliseconds timeout) const
{
    const auto tDeadline = Clock::now() + timeout;
    while (Clock::now() < tDeadline) {
        pollfd pfd {m_fd, POLLIN, 0};
        // A time-out or poll error loops back to the deadline check.
        if (::poll(&pfd, 1, MsLeft(tDeadline)) <= 0)
            continue;
        if (pfd.revents & POLLHUP)
            return true;
        char c;
        // Data still arriving is read and dropped a byte at a time, so only a hang-up ends the
        // wait early.
        const ssize_t n = ::read(m_fd, &c, 1);
        if (n == 0 || (n < 0 && errno == EIO))
            return true;
    }
    return false;
}
