/*
 * Keeps the outbox's entries in memory in step with its file. Open reads the file once, drops a
 * torn last line, and replays the rest line by line; each "sent" line removes the oldest entry.
 * Append and RemoveFirst write the file first and change the deque only after that write succeeds.
 */
#include "station/records/record_outbox.h"

#include "station/board/board_result.h"

CRecordOutbox::CRecordOutbox() = default;
CRecordOutbox::~CRecordOutbox() = default;

bool CRecordOutbox::Open(const std::string& strPath, std::string& strError, std::string& strNote)
{
    strNote.clear();
    FilePtr pFile = outbox_file::OpenLocked(strPath, strError);
    if (!pFile)
        return false;
    std::string strText;
    if (!outbox_file::ReadAll(*pFile, strText, strError))
        return false;
    // nWhole is the length up to and including the last line feed: 30 bytes whose last '\n' is at
    // index 19 give nWhole 20, and the 10 bytes after it are the torn line.
    const std::size_t nWhole = strText.rfind('\n') == std::string::npos ? 0 : strText.rfind('\n') + 1;
    if (nWhole < strText.size()) {
        // The process died writing it: its board's result was never reported as recorded.
        strNote = strPath + ": an unfinished last entry dropped (" + std::to_string(strText.size() - nWhole) +
                  " bytes; the board's record is in --log)";
        if (!outbox_file::Truncate(*pFile, nWhole, strError))
            return false;
        strText.resize(nWhole);
    }
    std::deque<COutboxEntry> deqEntries;
    std::size_t nStart = 0;
    // After the cut, the text ends with a line feed, so the find below never returns npos inside
    // this loop.
    while (nStart < strText.size()) {
        const std::size_t nEnd = strText.find('\n', nStart);
        const std::string strLine = strText.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        const nlohmann::ordered_json line = nlohmann::ordered_json::parse(strLine, nullptr, false);
        if (line.is_object() && line.contains("sent") && line["sent"].is_string()) {
            const std::string strSent = line["sent"].get<std::string>();
            // A sent mark that does not name the oldest entry's record_id is passed over without
            // effect.
            if (!deqEntries.empty() && deqEntries.front().record.value("record_id", "") == strSent)
                deqEntries.pop_front();
            continue;
        }
        // A line that is neither a sent mark nor a whole entry fails Open before any member is
        // set; pFile is then released, which closes the file and drops the lock.
        if (!line.is_object() || !line.contains("record") || !line["record"].is_object() ||
            !line["record"].contains("record_id") || !line.contains("tokens") || !line["tokens"].is_array()) {
            strError = strPath + ": line " + strLine.substr(0, 40) + "... is no outbox entry (move the file aside)";
            return false;
        }
        COutboxEntry entry;
        entry.record = line["record"];
        for (const auto& token : line["tokens"])
            entry.vecTokens.push_back(token.get<std::string>());
        entry.bUsed = line.value("used", false);
        deqEntries.push_back(std::move(entry));
    }
    m_pFile = std::move(pFile);
    m_strPath = strPath;
    m_deqEntries = std::move(deqEntries);
    return true;
}

bool CRecordOutbox::Append(const COutboxEntry& entry, std::string& strError)
{
    nlohmann::ordered_json line;
    line["record_id"] = entry.record.value("record_id", "");
    line["tokens"] = entry.vecTokens;
    line["used"] = entry.bUsed;
    line["record"] = entry.record;
    if (!outbox_file::Append(*m_pFile, JsonLine(line), strError))
        return false;
    m_deqEntries.push_back(entry);
    return true;
}

bool CRecordOutbox::RemoveFirst(std::string& strError)
{
    if (m_deqEntries.empty())
        return true;
    bool bDone = false;
    // With one entry left, the file is emptied instead of marked, so an outbox with every entry
    // sent leaves an empty file rather than a growing trail of marks.
    if (m_deqEntries.size() == 1) {
        bDone = outbox_file::Truncate(*m_pFile, 0, strError);
    } else {
        nlohmann::ordered_json line;
        line["sent"] = m_deqEntries.front().record.value("record_id", "");
        bDone = outbox_file::Append(*m_pFile, JsonLine(line), strError);
    }
    if (bDone)
        m_deqEntries.pop_front();
    return bDone;
}
