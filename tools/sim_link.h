#pragma once
// The device's end of the line: the pty master, paced like a real line when a baud rate is
// given, with sleeps and waits that a stop signal cuts short.

#include <cstddef>
#include <string>
#include <vector>

#include "tools/paced_line.h"
#include "tools/raw_pty.h"
#include "tools/sim_host.h"
#include "tools/sim_report.h"
#include "tools/sim_time.h"

class CSimLink : public CSimHost {
public:
    CSimLink(CRawPty& pty, CSimReporter& reporter, long nBaud);

    void Send(std::string_view svBytes) override;
    void Report(const std::string& strEvent) override;
    void Sleep(std::chrono::milliseconds duration) override;
    void HangUp() override;

    bool IsHungUp() const { return m_bHungUp; }
    // Hangs up, stays away for `away` and comes back on a new pseudo-terminal, as an adapter
    // pulled out and plugged in again: whoever held the old port keeps a dead line. False when
    // the new one cannot be made (strError says why) or a stop signal came meanwhile.
    bool Replug(std::chrono::milliseconds away, std::string& strError);
    // Forgets what the loader has sent and the device has not handled yet, as a device being
    // switched off does.
    void DiscardInput();
    // Writes at once, without pacing (the greeting, before anybody listens).
    void WriteRaw(std::string_view svBytes);
    // Waits for input until tUntil and appends what arrived to vecOut, each byte no sooner than
    // the line could have delivered it. Returns false once a stop signal has arrived.
    bool Receive(SimTime tUntil, std::vector<CArrivedByte>& vecOut);
    // Moves the device's clock on to tTo (never back) and returns it: the arrival of the byte the
    // device handles next, or the moment of a tick. Replies leave, and Sleep() counts, from it.
    SimTime MoveDeviceTime(SimTime tTo) { return m_line.MoveDeviceTime(tTo); }
    // Gives the loader up to `limit` to read what the device sent last (its final ACK) before
    // the line goes away.
    void WaitUntilRead(std::chrono::milliseconds limit);
    // After the last run: keeps the line until the loader has closed its end, `limit` at most,
    // so the loader's last exchange and its close never meet a line that has gone. What the
    // loader still sends meanwhile is read and dropped. A stop signal ends the wait.
    void WaitForLoaderToClose(std::chrono::milliseconds limit);

private:
    // false when a stop signal cut the wait short. bPrecise: tUntil must not be missed by the
    // time a wake-up can take.
    bool SleepUntil(SimTime tUntil, bool bPrecise = false);
    // One wait, until tWake at the latest, that takes in what the loader sends meanwhile.
    bool WaitOnce(SimTime tWake, bool bPrecise);
    void TakeInput(SimTime tNow);
    bool WriteAll(const char* pData, std::size_t nSize);

    CRawPty& m_pty;
    CSimReporter& m_reporter;
    CPacedLine m_line;
    std::vector<SimTime> m_vecDue;
    SimTime m_tBackOffUntil {};
    bool m_bHungUp = false;
};
