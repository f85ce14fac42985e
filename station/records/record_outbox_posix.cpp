// The outbox file on Linux: open(2) with mode 0600, flock(2) held while the station runs, one
// write(2) per line, fsync(2), ftruncate(2); the holder of a lock told from /proc/locks.
#include "station/records/record_outbox.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Holds the descriptor and the path that error texts name; copying is deleted so that only one
// owner closes fd.
struct CRecordOutbox::CFile {
    CFile(int fdOpen, std::string strOpened) : fd(fdOpen), strPath(std::move(strOpened)) {}
    ~CFile() { ::close(fd); }  // the lock goes with the descriptor
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    const int fd;
    const std::string strPath;
};

void CRecordOutbox::CFileClose::operator()(CFile* pFile) const
{
    delete pFile;
}

namespace {

// Reads errno when it is called, so it must run before anything else can change errno; pszHint
// adds a note in parentheses.
std::string OutboxReason(const std::string& strPath, const char* pszHint = nullptr)
{
    return strPath + ": " + std::strerror(errno) + (pszHint ? std::string(" (") + pszHint + ")" : std::string());
}

// The process holding a flock on the file fd is open on, as /proc/locks lists it ("1: FLOCK
// ADVISORY WRITE PID MAJ:MIN:INODE 0 EOF"); 0 when it cannot be told.
long OutboxLockHolder(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    // The key is written as /proc/locks prints it, with major and minor in two-digit hex and the
    // inode in decimal: device 8:3 and inode 1234 give "08:03:1234".
    char szDevice[64];
    std::snprintf(szDevice, sizeof szDevice, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string strLine;
    while (std::getline(locks, strLine)) {
        std::istringstream fields(strLine);
        std::string strNumber, strKind, strMode, strAccess, strPid, strFile;
        fields >> strNumber >> strKind;
        if (strKind == "->")  // a waiter's line: one field more
            fields >> strKind;
        // Only FLOCK lines naming this file count; the first match's PID is returned, and a PID
        // field that is not a number parses to 0.
        fields >> strMode >> strAccess >> strPid >> strFile;
        if (strKind == "FLOCK" && strFile == szDevice)
            return std::strtol(strPid.c_str(), nullptr, 10);
    }
    return 0;
}

}  // namespace

CRecordOutbox::FilePtr outbox_file::OpenLocked(const std::string& strPath, std::string& strError)
{
    const std::filesystem::path pathFolder = std::filesystem::path(strPath).parent_path();
    std::error_code ec;
    // The folder is made without checking the result: a folder that could not be made shows up as
    // open's error instead.
    if (!pathFolder.empty())
        std::filesystem::create_directories(pathFolder, ec);
    // With O_APPEND every write lands at the end, and ReadAll's pread does not move the offset;
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs the process starts.
    const int fd = ::open(strPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        strError = OutboxReason(strPath);
        return nullptr;
    }
    // Wrapped before flock, so each failure below closes the descriptor.
    CRecordOutbox::FilePtr pFile(new CRecordOutbox::CFile(fd, strPath));
    // LOCK_NB makes a lock another process holds fail at once with EWOULDBLOCK instead of holding
    // up the station's start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            strError = OutboxReason(strPath);
            return nullptr;
        }
        const long nPid = OutboxLockHolder(fd);
        strError = strPath + ": in use by another tarnwick-flash" +
                   (nPid > 0 ? " (process " + std::to_string(nPid) + ")" : std::string()) +
                   " (each station and slot needs an outbox of its own: --outbox FILE)";
        return nullptr;
    }
    return pFile;
}

bool outbox_file::ReadAll(CRecordOutbox::CFile& file, std::string& strText, std::string& strError)
{
    strText.clear();
    char buf[65536];
    off_t nAt = 0;
    for (;;) {
        // Reads from an explicit offset, 64 KiB at a time, until pread returns 0 at the end of the
        // file.
        const ssize_t n = ::pread(file.fd, buf, sizeof buf, nAt);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strError = OutboxReason(file.strPath);
            return false;
        }
        if (n == 0)
            return true;
        strText.append(buf, static_cast<std::size_t>(n));
        nAt += n;
    }
}

bool outbox_file::Append(CRecordOutbox::CFile& file, const std::string& strLine, std::string& strError)
{
    ssize_t nWritten = -1;
    do {
        nWritten = ::write(file.fd, strLine.data(), strLine.size());
    } while (nWritten < 0 && errno == EINTR);
    // A short write is not resumed: the call fails with a disk-full hint, because each line must
    // go out in a single write.
    if (nWritten < 0 || static_cast<std::size_t>(nWritten) != strLine.size()) {
        strError = nWritten < 0 ? OutboxReason(file.strPath) : file.strPath + ": only part of an entry written (disk full?)";
        return false;
    }
    if (::fsync(file.fd) != 0) {
        strError = OutboxReason(file.strPath, "not flushed to disk");
        return false;
    }
    return true;
}

bool outbox_file::Truncate(CRecordOutbox::CFile& file, std::size_t nBytes, std::string& strError)
{
    // Either step failing reports the errno of the call that failed, and the caller then leaves
    // its entries unchanged.
    if (::ftruncate(file.fd, static_cast<off_t>(nBytes)) != 0 || ::fsync(file.fd) != 0) {
        strError = OutboxReason(file.strPath);
        return false;
    }
    return true;
}
