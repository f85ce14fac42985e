#pragma once
// A child's output cut into lines as it arrives in pieces: each whole line once its "\n" is in,
// the rest when the stream has ended. A line keeps everything but its "\n" (a "\r" before it
// too: the reader decides).
//
// Threads: one reader per object.

#include <cstddef>
#include <string>

class CLineSplitter {
public:
    void Append(const char* pData, std::size_t nBytes) { m_strPending.append(pData, nBytes); }
    // The next whole line, false when none is complete yet.
    bool Next(std::string& strLine)
    {
        const std::size_t nEol = m_strPending.find('\n', m_nStart);
        if (nEol == std::string::npos) {
            m_strPending.erase(0, m_nStart);
            m_nStart = 0;
            return false;
        }
        strLine.assign(m_strPending, m_nStart, nEol - m_nStart);
        m_nStart = nEol + 1;
        return true;
    }
    // What is left after the last line end (at the end of the stream), false when nothing is.
    bool Rest(std::string& strLine)
    {
        strLine.assign(m_strPending, m_nStart, std::string::npos);
        m_strPending.clear();
        m_nStart = 0;
        return !strLine.empty();
    }

private:
    std::string m_strPending;
    std::size_t m_nStart = 0;  // where the next line begins: whole lines are cut off in one go
};
