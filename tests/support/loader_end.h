#pragma once
// The loader's end of the simulated device's line: the pty slave opened raw at 115200 baud, as
// the real port is configured, for tests that play the loader byte by byte.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

class CLoaderEnd {
public:
    using Clock = std::chrono::steady_clock;

    explicit CLoaderEnd(const std::string& strPath);  // throws when the slave cannot be opened
    ~CLoaderEnd();
    CLoaderEnd(const CLoaderEnd&) = delete;
    CLoaderEnd& operator=(const CLoaderEnd&) = delete;

    // Writes all of strData; returns the moment just before the bytes were handed to the pty:
    // none of them can have started across the line earlier.
    Clock::time_point Write(const std::string& strData) const;
    // Up to nCount bytes, fewer when the time is up; with pSeen, the moment each byte was read.
    std::string Read(std::size_t nCount, std::chrono::milliseconds timeout,
                     std::vector<Clock::time_point>* pSeen = nullptr) const;
    // True once the other end has hung up: POLLHUP, or a read giving EIO or end of file.
    bool SeesHangUp(std::chrono::milliseconds timeout) const;
    // Closes the port, as a loader does at the end of its run; nothing may be called after it.
    void Close();

private:
    int m_fd = -1;
};
