#pragma once
// A pseudo-terminal pair standing in for a serial line: the code under test opens the slave
// by path (through TARNWICK_COMn), the test plays the device on the master. The pair itself is
// the simulated device's (tools/raw_pty.h); this adds the test's reads and writes.

#include <chrono>
#include <string>

#include "tools/raw_pty.h"

class CPtyPair {
public:
    CPtyPair();
    ~CPtyPair();
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    int Master() const { return m_pty.Master(); }
    const std::string& SlavePath() const { return m_pty.SlavePath(); }

    void Write(const std::string& strData) const;
    // Reads until nCount bytes have arrived or the time is up; returns what arrived.
    std::string Read(std::size_t nCount, std::chrono::milliseconds timeout) const;
    // Reads whatever arrives until the line has been quiet for `quiet`.
    std::string ReadUntilQuiet(std::chrono::milliseconds quiet) const;
    // Hangs the line up: the slave's user sees POLLHUP / EIO from now on.
    void HangUp();

private:
    CRawPty m_pty {PtyMaster::Blocking};
};

// Sets an environment variable for the lifetime of the object.
class CScopedEnv {
public:
    CScopedEnv(const char* pszName, const std::string& strValue);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_strName;
    std::string m_strOld;
    bool m_bHadOld;
};
