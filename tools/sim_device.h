#pragma once
// The device's side of the dialogue: poll answers, bootloader upload, the bootloader's command
// prompt, and the hand-over to the XMODEM receiver. Fed byte by byte and by clock ticks.

#include <cstddef>
#include <optional>
#include <string>

#include "tools/sim_host.h"
#include "tools/sim_options.h"
#include "tools/sim_time.h"
#include "tools/xmodem_receiver.h"

class CSimDevice {
public:
    CSimDevice(CSimHost& host, const CSimOptions& opts);

    void Begin(SimTime tNow);
    void OnByte(unsigned char byIn, SimTime tNow);
    void OnTick(SimTime tNow);
    // Forgets the run under way and waits for a poll again, as after a power cycle.
    void PowerCycle(SimTime tNow);
    std::optional<SimTime> NextDeadline() const;

    long RunsDone() const { return m_nRunsDone; }
    // The last run is over, or the line was hung up: nothing more to do.
    bool IsFinished() const { return m_eState == State::Finished; }

private:
    enum class State { Poll, Bootloader, Command, Xmodem, Finished };

    bool IsSilent() const;
    void Send(std::string_view svBytes);
    void StartRun(SimTime tNow);
    void EndRun(SimTime tNow);
    void AnswerPoll();
    void OnPollByte(unsigned char byIn, SimTime tNow);
    void FinishBootloader();
    void OnCommandByte(unsigned char byIn, SimTime tNow);
    void OnCommandLine(const std::string& strLine, SimTime tNow);
    void OnXmodemOutcome(XmodemOutcome eOutcome, SimTime tNow);

    CSimHost& m_host;
    const CSimOptions& m_opts;
    CXmodemReceiver m_receiver;
    std::size_t m_nBootSize;

    State m_eState = State::Poll;
    SimStep m_eStep = SimStep::Poll;
    long m_nRunsDone = 0;
    std::size_t m_nPollMatched = 0;  // length of the "!DL\n" prefix seen so far
    std::optional<SimTime> m_tNextChatter;
    std::string m_strBoot;
    SimTime m_tLastBootByte {};
    std::string m_strLine;
};
