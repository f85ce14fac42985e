// The numbers' state file on Linux: flock(2) on FILE.lock, the new state written to FILE.tmp,
// fsync(2), rename(2) over FILE, fsync of the folder.
#include "station/serial/serial_state_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Builds the text from errno, so it must run right after the call that failed, before anything
// else can change errno; pszWhat is appended in parentheses, e.g. "PATH: No such file or directory
// (the state is unchanged)".
std::string Reason(const std::string& strPath, const char* pszWhat = nullptr)
{
    std::string strText = strPath + ": " + std::strerror(errno);
    if (pszWhat)
        strText += std::string(" (") + pszWhat + ")";
    return strText;
}

// Owns one descriptor and closes it when the scope ends, so every early return releases it; a
// negative value from a failed open is kept but never closed, and copying is deleted so no
// descriptor is closed twice.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Loops because write(2) may take fewer bytes than asked; EINTR is retried, and a zero or failed
// write gives false with errno left for Reason.
bool WriteAll(int fd, const std::string& strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t n = ::write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool state_file::WithLock(const std::string& strLock, const std::function<bool()>& fnLocked, std::string& strError)
{
    // flock needs no more than reading: a lock file another user made serves as well.
    const CFd fdLock(::open(strLock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    if (fdLock.Get() < 0) {
        strError = Reason(strLock);
        return false;
    }
    // Waits for the exclusive lock, starting again when a signal interrupts the wait; any other
    // error refuses.
    int nLocked = -1;
    do {
        nLocked = ::flock(fdLock.Get(), LOCK_EX);
    } while (nLocked != 0 && errno == EINTR);
    if (nLocked != 0) {
        strError = Reason(strLock);
        return false;
    }
    // Unlocked when fdLock is closed, after the new state is on the disk.
    return fnLocked();
}

bool state_file::Read(const std::string& strPath, std::string& strText, bool& bExists, std::string& strError)
{
    // Cleared first, so a missing file reads as empty text with bExists false and a true return:
    // no state yet is not an error.
    strText.clear();
    bExists = false;
    const CFd fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return true;
        strError = Reason(strPath);
        return false;
    }
    bExists = true;
    char aBuffer[4096];
    // Reads to end of file in 4096-byte pieces appended to strText; EINTR is retried, any other
    // error refuses.
    for (;;) {
        const ssize_t n = ::read(fd.Get(), aBuffer, sizeof aBuffer);
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            strError = Reason(strPath);
            return false;
        }
        strText.append(aBuffer, static_cast<std::size_t>(n));
    }
}

bool state_file::Replace(const std::string& strPath, const std::string& strText, std::string& strError)
{
    const std::string strTemp = strPath + ".tmp";
    {
        const CFd fd(::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.Get() < 0 || !WriteAll(fd.Get(), strText) || ::fsync(fd.Get()) != 0) {
            strError = Reason(strTemp, "the state is unchanged");
            return false;
        }
    }
    if (::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        strError = Reason(strPath, "the state is unchanged");
        return false;
    }
    // Syncs the folder so the rename itself survives a crash. A bare name such as "state" has an
    // empty parent, so "." is used. FILE has already been replaced here, hence the other message.
    std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
    if (folder.empty())
        folder = ".";
    const CFd fdFolder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fdFolder.Get() < 0 || ::fsync(fdFolder.Get()) != 0) {
        strError = Reason(folder.string(), "the new state may not be on the disk");
        return false;
    }
    return true;
}
