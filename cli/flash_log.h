#pragma once
// The --log file: one JSON line per board, appended whole. Many processes may share one log (one
// per slot, or several stations on a network share): each line goes out with a single write on a
// descriptor opened for appending, so lines never interleave, and is flushed to disk before the
// board's result is reported, so a power cut loses at most the board in progress.
// The operating system's calls live in flash_log_posix.cpp and flash_log_win32.cpp.
//
// Threads: one object per process, used by the main thread only.

#include <memory>
#include <string>

class CFlashLog {
public:
    CFlashLog();
    ~CFlashLog();
    CFlashLog(const CFlashLog&) = delete;
    CFlashLog& operator=(const CFlashLog&) = delete;

    // Opens (creating it when missing) strPath for appending. False with strError
    // ("path: reason") when it cannot be written: the caller stops before any board.
    bool Open(const std::string& strPath, std::string& strError);
    bool IsOpen() const;
    // Appends strLine (one whole line, its "\n" included) with one write and waits until it is
    // on the disk. False with strError when it was not written whole or not flushed.
    bool Append(const std::string& strLine, std::string& strError);

private:
    struct CFile;  // the system's open file, in its platform's file; closed when reset
    std::string m_strPath;
    std::unique_ptr<CFile> m_pFile;  // null while not open
};

// This computer's name, for the record; empty when unknown.
std::string HostName();
// Now, in UTC, as ISO 8601 with milliseconds: "2026-12-15T18:24:17.123Z".
std::string UtcTimeNow();
