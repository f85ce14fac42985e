// The --log file on Linux: O_APPEND, one write(2), fsync(2).
#include "cli/flash_log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

struct CFlashLog::CFile {
    explicit CFile(int fdOpen) : fd(fdOpen) {}
    ~CFile() { ::close(fd); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    const int fd;
};

CFlashLog::CFlashLog() = default;
CFlashLog::~CFlashLog() = default;

bool CFlashLog::Open(const std::string& strPath, std::string& strError)
{
    // O_APPEND puts each write at the file's current end, even while other processes append too.
    // O_CLOEXEC keeps the descriptor out of programs started with exec. The mode 0644 applies only
    // when the file is created.
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        strError = strPath + ": " + std::strerror(errno);
        return false;
    }
    // Opening again replaces the held file, and its destructor closes the previous descriptor.
    m_pFile = std::make_unique<CFile>(fd);
    m_strPath = strPath;
    return true;
}

bool CFlashLog::IsOpen() const
{
    return m_pFile != nullptr;
}

bool CFlashLog::Append(const std::string& strLine, std::string& strError)
{
    ssize_t nWritten = -1;
    // The call is repeated only when a signal interrupted it before anything was written, so the
    // line still goes out in a single write.
    do {
        nWritten = ::write(m_pFile->fd, strLine.data(), strLine.size());
    } while (nWritten < 0 && errno == EINTR);
    if (nWritten < 0) {
        strError = m_strPath + ": " + std::strerror(errno);
        return false;
    }
    if (static_cast<std::size_t>(nWritten) != strLine.size()) {
        // Never finished by a second write: another process's line could come between.
        strError = m_strPath + ": only " + std::to_string(nWritten) + " of " + std::to_string(strLine.size()) +
                   " bytes written (disk full?)";
        return false;
    }
    // Without fsync the line could sit in the page cache and be lost in a power cut after the
    // board's result was reported.
    if (::fsync(m_pFile->fd) != 0) {
        strError = m_strPath + ": " + std::strerror(errno) + " (not flushed to disk)";
        return false;
    }
    return true;
}

std::string HostName()
{
    char szName[256] = {};
    // The size passed is one byte short of the buffer, so the zero-filled last byte still ends a
    // truncated name.
    if (::gethostname(szName, sizeof szName - 1) != 0)
        return {};
    return szName;
}

std::string UtcTimeNow()
{
    const auto tNow = std::chrono::system_clock::now();
    const std::time_t tSeconds = std::chrono::system_clock::to_time_t(tNow);
    // These are the milliseconds past the whole second (0 to 999), which time_t drops; for
    // example, 1700000000123 ms gives 123.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tNow.time_since_epoch()).count() % 1000;
    std::tm tmUtc {};
    ::gmtime_r(&tSeconds, &tmUtc);
    char szTime[40];
    std::strftime(szTime, sizeof szTime, "%Y-%m-%dT%H:%M:%S", &tmUtc);
    char szFull[48];
    std::snprintf(szFull, sizeof szFull, "%s.%03dZ", szTime, static_cast<int>(ms));
    return szFull;
}
