#pragma once
// The device's end of the line: the pty master, paced like a real line when a baud rate is
// given, with sleeps and waits that a stop signal cuts short.

#include <cstddef>
#include <string>

#include "line_pacer.h"
#include "sim_host.h"
#include "sim_pty.h"
#include "sim_report.h"
#include "sim_time.h"

class CSimLink : public CSimHost {
public:
    CSimLink(CSimPty& pty, CSimReporter& reporter, long nBaud);

    void Send(std::string_view svBytes) override;
    void Report(const std::string& strEvent) override;
    void Sleep(std::chrono::milliseconds duration) override;
    void HangUp() override;

    bool IsHungUp() const { return m_bHungUp; }
    // Writes at once, without pacing (the greeting, before anybody listens).
    void WriteRaw(std::string_view svBytes);
    // Waits for input until tUntil and appends what arrived to strOut, no sooner than the line
    // could have delivered it. Returns false once a stop signal has arrived.
    bool Receive(SimTime tUntil, std::string& strOut);
    // Gives the loader up to `limit` to read what the device sent last (its final ACK) before
    // the line goes away.
    void WaitUntilRead(std::chrono::milliseconds limit);

private:
    // false when a stop signal cut the wait short
    bool SleepUntil(SimTime tUntil);
    bool WriteAll(const char* pData, std::size_t nSize);

    CSimPty& m_pty;
    CSimReporter& m_reporter;
    CLinePacer m_txPacer;
    CLinePacer m_rxPacer;
    std::size_t m_nReadChunk;
    bool m_bHungUp = false;
};
