#pragma once
// What the device's state machine may do to the outside world. The pty link implements it;
// keeping it abstract keeps the dialogue free of file descriptors and clocks.

#include <chrono>
#include <string>
#include <string_view>

class CSimHost {
public:
    virtual ~CSimHost() = default;
    // Bytes to the loader, paced like the line when a baud rate is set.
    virtual void Send(std::string_view svBytes) = 0;
    // One report line; the "simdev: " prefix is added by the host.
    virtual void Report(const std::string& strEvent) = 0;
    // Time the device spends working (erasing); ends early when the program is told to stop.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // Drops the line on purpose: the loader sees a hang-up and the program ends.
    virtual void HangUp() = 0;
    // How many of the loader's bytes the line has damaged on their way in so far (a line with
    // faults); a block accepted across such damage passed its check by chance.
    virtual long InboundDamage() const { return 0; }
    // The check mode the receiver asks for in the transfer starting now; a line with faults may
    // pick the other one.
    virtual bool ChooseChecksum(bool bDefault) { return bDefault; }
};
