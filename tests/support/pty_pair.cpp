/*
 * Gives tests the device's end of a pseudo-terminal. Writes go whole to the master, reads gather a
 * byte count or run until the line goes quiet, and the destructor hangs up. CScopedEnv sets a
 * variable, then restores or removes it when destroyed.
 */
#include "tests/support/pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <poll.h>
#include <unistd.h>

CPtyPair::CPtyPair()
{
    std::string strError;
    // A pty that cannot be opened fails construction with the opener's message.
    if (!m_pty.Open(strError))
        throw std::runtime_error(strError);
}

CPtyPair::~CPtyPair() { HangUp(); }

void CPtyPair::Write(const std::string& strData) const
{
    std::size_t nDone = 0;
    while (nDone < strData.size()) {
        const ssize_t n = ::write(m_pty.Master(), strData.data() + nDone, strData.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("write to pty master failed");
        nDone += static_cast<std::size_t>(n);
    }
}

std::string CPtyPair::Read(std::size_t nCount, std::chrono::milliseconds timeout) const
{
    std::string strData;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (strData.size() < nCount) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd {m_pty.Master(), POLLIN, 0};
        // A poll time-out or error loops back to the deadline check rather than ending the read.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        // Without POLLIN, as with POLLHUP alone, nothing more can be read.
        if (!(pfd.revents & POLLIN))
            break;
        char buf[4096];
        const std::size_t nWant = std::min(sizeof buf, nCount - strData.size());
        const ssize_t n = ::read(m_pty.Master(), buf, nWant);
        if (n <= 0)
            break;
        strData.append(buf, static_cast<std::size_t>(n));
    }
    return strData;
}

std::string CPtyPair::ReadUntilQuiet(std::chrono::milliseconds quiet) const
{
    std::string strData;
    for (;;) {
        pollfd pfd {m_pty.Master(), POLLIN, 0};
        // Returns at the first gap of `quiet` with no data, so a steady stream keeps it reading
        // with no overall limit.
        if (::poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0 || !(pfd.revents & POLLIN))
            return strData;
        char buf[4096];
        const ssize_t n = ::read(m_pty.Master(), buf, sizeof buf);
        if (n <= 0)
            return strData;
        strData.append(buf, static_cast<std::size_t>(n));
    }
}

void CPtyPair::HangUp() { m_pty.Close(); }

CScopedEnv::CScopedEnv(const char* pszName, const std::string& strValue) : m_strName(pszName)
{
    const char* pszOld = std::getenv(pszName);
    // Remembers whether the variable existed, so the destructor unsets a variable that was absent
    // instead of leaving it set to an empty value.
    m_bHadOld = pszOld != nullptr;
    if (pszOld)
        m_strOld = pszOld;
    ::setenv(pszName, strValue.c_str(), 1);
}

CScopedEnv::~CScopedEnv()
{
    if (m_bHadOld)
        ::setenv(m_strName.c_str(), m_strOld.c_str(), 1);
    else
        ::unsetenv(m_strName.c_str());
}
