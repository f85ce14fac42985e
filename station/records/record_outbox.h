#pragma once
// A station's outbox of records for the line's database: every board's record, with the tokens of
// the values it held, kept on the disk until the database has committed it. Records go out oldest
// first, each in one transaction; the database stores a record id once, so an entry sent again
// after a crash between the commit and its removal here changes nothing.
//
// The file holds JSON lines: an entry {"record_id", "tokens", "used", "record"} per board, and
// {"sent": record_id} once that entry is committed. Each line goes out with one write and is on
// the disk (fsync) before the call returns; once every entry is sent the file is emptied. A last
// line without its line feed (the process died writing it) is dropped when the file is opened,
// and said so. The file is the process's own: an exclusive lock on it while the object lives, a
// second process refused at its start. Mode 0600: the tokens are the station's proof.
// The system's calls live in record_outbox_posix.cpp (record_outbox_win32.cpp, which refuses:
// Windows stations have no line database).
//
// Threads: one object per process, used by the station's main thread only.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct COutboxEntry {
    nlohmann::ordered_json record;        // as written to --log, "record_id" in it
    std::vector<std::string> vecTokens;  // the values' tokens, settled with the record
    bool bUsed = false;                  // programmed: the values used up, else given back
};

class CRecordOutbox {
public:
    CRecordOutbox();
    ~CRecordOutbox();
    CRecordOutbox(const CRecordOutbox&) = delete;
    CRecordOutbox& operator=(const CRecordOutbox&) = delete;

    // Opens (creating it, and its folder, when missing) and locks strPath, and reads the entries
    // not yet sent. False with strError ("path: reason"; who holds it, when another process does).
    // strNote: what was dropped of a torn last line, else empty.
    bool Open(const std::string& strPath, std::string& strError, std::string& strNote);
    const std::string& Path() const { return m_strPath; }

    // The entry at the end, on the disk before it returns. False with strError.
    bool Append(const COutboxEntry& entry, std::string& strError);
    // The entries not yet sent, oldest first.
    const std::deque<COutboxEntry>& Entries() const { return m_deqEntries; }
    std::size_t Size() const { return m_deqEntries.size(); }
    // The oldest entry is committed: marked sent (the file emptied once none is left). False with
    // strError; the entry then stays, to be sent again (and found there).
    bool RemoveFirst(std::string& strError);

    struct CFile;  // the system's open, locked file (record_outbox_posix.cpp)
    struct CFileClose {
        void operator()(CFile* pFile) const;  // with the platform's file
    };
    using FilePtr = std::unique_ptr<CFile, CFileClose>;

private:
    std::string m_strPath;
    FilePtr m_pFile;
    std::deque<COutboxEntry> m_deqEntries;
};

// The platform's part, for CRecordOutbox alone.
namespace outbox_file {

// Opens strPath for reading and appending (mode 0600, its folder made when missing) and locks it
// exclusively without waiting. Null with strError when it cannot, naming the holder when known.
CRecordOutbox::FilePtr OpenLocked(const std::string& strPath, std::string& strError);
// The whole file into strText.
bool ReadAll(CRecordOutbox::CFile& file, std::string& strText, std::string& strError);
// strLine appended with one write, then fsync.
bool Append(CRecordOutbox::CFile& file, const std::string& strLine, std::string& strError);
// The file cut to nBytes, then fsync.
bool Truncate(CRecordOutbox::CFile& file, std::size_t nBytes, std::string& strError);

}  // namespace outbox_file
