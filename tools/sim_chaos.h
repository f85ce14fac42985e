#pragma once
// A line and a device that misbehave at random, from a seed: the device's bytes to the loader
// may be delayed (past the loader's read time-out), dropped, damaged, doubled, preceded by junk,
// turned from ACK into NAK or from one start request into the other; the device may fall silent
// for a while or hang up and come back on a new line; the loader's bytes may be dropped, damaged
// or doubled on their way in. The receiver behind it stays strict, so every fault must either be
// recovered by the loader or end its run with a failure.
//
// The seed decides everything but timing: the same seed makes the same decisions for the same
// bytes. Each seed has a fault budget; once it is spent the line is clean, so a run that is not
// cancelled always comes to an end. Every fault is reported ("chaos ..."), with its duration where
// it costs the loader time, so a watcher can compute how long the run may take.
//
// Threads: the device's own thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/sim_host.h"
#include "tools/sim_time.h"

class CSimChaos : public CSimHost {
public:
    CSimChaos(CSimHost& inner, std::uint64_t nSeed);

    void Send(std::string_view svBytes) override;
    void Report(const std::string& strEvent) override { m_inner.Report(strEvent); }
    void Sleep(std::chrono::milliseconds duration) override { m_inner.Sleep(duration); }
    void HangUp() override { m_inner.HangUp(); }
    long InboundDamage() const override { return m_nInboundDamage; }
    bool ChooseChecksum(bool bDefault) override;

    // One byte from the loader as the device receives it: none, itself, damaged or doubled.
    std::string Inbound(unsigned char byIn);
    // A hang-up decided while sending: how long the line stays away; asked once.
    std::optional<std::chrono::milliseconds> TakeHangUp();
    // Faults stop for good (the operator has fixed the line).
    void Calm();
    bool IsCalm() const { return !m_bActive; }
    // The seed's character in one line: its budget, the odds and the kinds of fault it uses.
    std::string Describe() const;

private:
    enum class OutFault { None, Drop, Corrupt, Duplicate, Delay, Junk, NakForAck, OtherMode, Silence, HangUp };

    std::uint64_t Next();
    // 0 .. nBound-1
    std::uint64_t Below(std::uint64_t nBound) { return Next() % nBound; }
    bool OneIn(std::uint64_t nOdds) { return Below(nOdds) == 0; }
    bool Spend();
    OutFault PickOutFault(unsigned char byOut);
    void SendOne(unsigned char by);

    CSimHost& m_inner;
    std::uint64_t m_nState;
    bool m_bActive = true;
    long m_nBudget;
    std::uint64_t m_nOutOdds;      // one outgoing byte in this many is damaged
    std::uint64_t m_nInOdds;       // one incoming byte in this many
    unsigned m_nOutKinds;          // bit per OutFault this seed uses
    bool m_bChecksumRuns;          // the receiver may ask for either mode
    long m_nHangUps = 0;
    long m_nInboundDamage = 0;
    SimTime m_tSilentUntil {};
    std::optional<std::chrono::milliseconds> m_hangUp;
};
