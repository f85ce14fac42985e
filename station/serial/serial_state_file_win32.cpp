// The numbers' state file on Windows: LockFileEx on FILE.lock, the new state written to FILE.tmp,
// FlushFileBuffers, MoveFileEx over FILE with MOVEFILE_WRITE_THROUGH (the rename is on the disk
// when it returns).
#include "station/serial/serial_state_file.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace {

// As on Linux, but from GetLastError as UTF-8 text, so it must run right after the call that
// failed.
std::string Reason(const std::string& strPath, const char* pszWhat = nullptr)
{
    std::string strText = strPath + ": " + SystemMessage(GetLastError(), CP_UTF8);
    if (pszWhat)
        strText += std::string(" (") + pszWhat + ")";
    return strText;
}

// Owns one handle and closes it when the scope ends; INVALID_HANDLE_VALUE, which CreateFileA
// returns on failure, is never closed, and copying is deleted so no handle is closed twice.
class CHandle {
public:
    explicit CHandle(HANDLE h) : m_h(h) {}
    ~CHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

}  // namespace

bool state_file::WithLock(const std::string& strLock, const std::function<bool()>& fnLocked, std::string& strError)
{
    // OPEN_ALWAYS creates the lock file if needed; the sharing flags let other processes open it
    // too, so they wait on the lock instead of failing to open.
    const CHandle lock(CreateFileA(strLock.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (lock.Get() == INVALID_HANDLE_VALUE) {
        strError = Reason(strLock);
        return false;
    }
    OVERLAPPED overlapped {};
    // Locks one byte at offset 0; without LOCKFILE_FAIL_IMMEDIATELY the call blocks until the
    // holder lets go.
    if (!LockFileEx(lock.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped)) {
        strError = Reason(strLock);
        return false;
    }
    // The system lets the lock go when the handle is closed; said here so that it goes at once.
    struct CUnlock {
        HANDLE h;
        // Declared after lock, so it is destroyed first: the unlock runs before CloseHandle, on a
        // return or an exception from fnLocked.
        ~CUnlock()
        {
            OVERLAPPED o {};
            UnlockFileEx(h, 0, 1, 0, &o);
        }
    } unlock {lock.Get()};
    return fnLocked();
}

bool state_file::Read(const std::string& strPath, std::string& strText, bool& bExists, std::string& strError)
{
    strText.clear();
    bExists = false;
    const CHandle file(CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        // Only a missing file counts as no state yet; any other error, such as a missing folder,
        // refuses.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        strError = Reason(strPath);
        return false;
    }
    bExists = true;
    char aBuffer[4096];
    for (;;) {
        DWORD dwRead = 0;
        // ReadFile succeeds with zero bytes at end of file, which ends the loop.
        if (!ReadFile(file.Get(), aBuffer, sizeof aBuffer, &dwRead, nullptr)) {
            strError = Reason(strPath);
            return false;
        }
        if (dwRead == 0)
            return true;
        strText.append(aBuffer, dwRead);
    }
}

bool state_file::Replace(const std::string& strPath, const std::string& strText, std::string& strError)
{
    const std::string strTemp = strPath + ".tmp";
    {
        // CREATE_ALWAYS truncates a .tmp left by an earlier failed attempt; share mode 0 keeps
        // others out while it is written.
        const CHandle file(CreateFileA(strTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
        DWORD dwWritten = 0;
        // A short write counts as a failure; FlushFileBuffers puts the bytes on the disk before
        // the move makes them FILE.
        if (file.Get() == INVALID_HANDLE_VALUE ||
            !WriteFile(file.Get(), strText.data(), static_cast<DWORD>(strText.size()), &dwWritten, nullptr) ||
            dwWritten != strText.size() || !FlushFileBuffers(file.Get())) {
            strError = Reason(strTemp, "the state is unchanged");
            return false;
        }
    }
    // MOVEFILE_REPLACE_EXISTING is needed, or the move fails once FILE exists.
    if (!MoveFileExA(strTemp.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        strError = Reason(strPath, "the state is unchanged");
        return false;
    }
    return true;
}
