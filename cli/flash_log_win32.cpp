// The --log file on Windows: FILE_APPEND_DATA alone (every write lands whole at the end), one
// WriteFile, FlushFileBuffers.
#include "cli/flash_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <windows.h>

#include "platform/win32_text.h"

struct CFlashLog::CFile {
    explicit CFile(HANDLE hOpen) : hFile(hOpen) {}
    ~CFile() { CloseHandle(hFile); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    const HANDLE hFile;
};

CFlashLog::CFlashLog() = default;
CFlashLog::~CFlashLog() = default;

bool CFlashLog::Open(const std::string& strPath, std::string& strError)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the end of the file.
    // SYNCHRONIZE allows synchronous I/O on the handle. The share flags let other processes open
    // the same log at the same time. OPEN_ALWAYS creates the file when it is missing.
    const HANDLE hFile = CreateFileA(strPath.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        strError = strPath + ": " + SystemMessage(GetLastError(), CP_UTF8);
        return false;
    }
    // A second Open replaces the held handle, and the earlier one is closed.
    m_pFile = std::make_unique<CFile>(hFile);
    m_strPath = strPath;
    return true;
}

bool CFlashLog::IsOpen() const
{
    return m_pFile != nullptr;
}

bool CFlashLog::Append(const std::string& strLine, std::string& strError)
{
    DWORD dwWritten = 0;
    // A line longer than a DWORD can count is cut down by the cast; the byte-count check below
    // then refuses it, because the count written differs from the string's size.
    if (!WriteFile(m_pFile->hFile, strLine.data(), static_cast<DWORD>(strLine.size()), &dwWritten, nullptr)) {
        strError = m_strPath + ": " + SystemMessage(GetLastError(), CP_UTF8);
        return false;
    }
    if (dwWritten != strLine.size()) {
        strError = m_strPath + ": only " + std::to_string(dwWritten) + " of " + std::to_string(strLine.size()) +
                   " bytes written (disk full?)";
        return false;
    }
    // Flushes the system's buffers so the line is on the disk before the board's result is
    // reported.
    if (!FlushFileBuffers(m_pFile->hFile)) {
        strError = m_strPath + ": " + SystemMessage(GetLastError(), CP_UTF8) + " (not flushed to disk)";
        return false;
    }
    return true;
}

std::string HostName()
{
    char szName[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD dwSize = sizeof szName;
    // On success dwSize holds the name's length without the terminator, so the string holds
    // exactly the name.
    return GetComputerNameA(szName, &dwSize) ? std::string(szName, dwSize) : std::string();
}

std::string UtcTimeNow()
{
    SYSTEMTIME st {};
    GetSystemTime(&st);
    char szTime[48];
    // GetSystemTime gives UTC, so its fields are printed as they are, with the milliseconds
    // already split out.
    std::snprintf(szTime, sizeof szTime, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    return szTime;
}
