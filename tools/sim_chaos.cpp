/*
 * Wraps another CSimHost, passing reports, sleeps and hang-ups straight through, and puts random
 * faults into the device's outgoing bytes (Send) and the loader's incoming ones (Inbound). Every
 * random choice comes from one state seeded in the constructor, which first draws the seed's
 * budget, odds and fault kinds; each fault then spends one unit of budget through Spend. A hang-up
 * chosen in Send waits in m_hangUp until TakeHangUp collects it, and Calm switches every fault
 * off.
 */
#include "tools/sim_chaos.h"

#include <cstdio>

#include "tools/sim_time.h"

namespace {

constexpr unsigned char ACK = 0x06;
constexpr unsigned char NAK = 0x15;

std::string Hex(unsigned char by)
{
    char sz[8];
    std::snprintf(sz, sizeof sz, "0x%02X", by);
    return sz;
}

}  // namespace

CSimChaos::CSimChaos(CSimHost& inner, std::uint64_t nSeed) : m_inner(inner), m_nState(nSeed)
{
    // A seed's whole character is drawn first, so a seed stays the same kind of line whatever
    // else is added later.
    m_nBudget = OneIn(8) ? 0 : 1 + static_cast<long>(Below(12));
    m_nOutOdds = 3 + Below(40);
    m_nInOdds = 100 + Below(3000);
    // Shifting by one keeps bit 0, the bit of None, always clear.
    m_nOutKinds = static_cast<unsigned>(Below(1u << 9)) << 1;  // OutFault::Drop .. OutFault::Silence
    if (OneIn(4))
        m_nOutKinds |= 1u << static_cast<unsigned>(OutFault::HangUp);
    m_bChecksumRuns = OneIn(2);
}

std::string CSimChaos::Describe() const
{
    return "budget " + std::to_string(m_nBudget) + ", 1 in " + std::to_string(m_nOutOdds) + " out, 1 in " +
           std::to_string(m_nInOdds) + " in, kinds " + std::to_string(m_nOutKinds) +
           (m_bChecksumRuns ? ", either check mode" : "");
}

// Each call advances the state once, so a seed repeats its decisions only while the calls come in
// the same order.
std::uint64_t CSimChaos::Next()
{
    // splitmix64: small, fast and the same on every platform and compiler.
    std::uint64_t z = (m_nState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

bool CSimChaos::Spend()
{
    if (!m_bActive || m_nBudget <= 0)
        return false;
    --m_nBudget;
    return true;
}

bool CSimChaos::ChooseChecksum(bool bDefault)
{
    if (!m_bActive || !m_bChecksumRuns)
        return bDefault;
    // A coin toss on each call when the seed allows either mode; it spends no budget.
    return Below(2) == 1;
}

void CSimChaos::Calm()
{
    m_bActive = false;
    // Clearing the silence and any pending hang-up lets the next bytes through at once.
    m_tSilentUntil = {};
    m_hangUp.reset();
}

std::optional<std::chrono::milliseconds> CSimChaos::TakeHangUp()
{
    auto hangUp = m_hangUp;
    m_hangUp.reset();
    return hangUp;
}

CSimChaos::OutFault CSimChaos::PickOutFault(unsigned char byOut)
{
    // The odds are drawn before the kind, and a kind the seed does not use or the byte does not
    // fit gives None without spending, so faults come more rarely than 1 in m_nOutOdds: with odds
    // 10 and only Drop in use, about 1 byte in 90 is dropped.
    if (!m_bActive || m_nBudget <= 0 || !OneIn(m_nOutOdds))
        return OutFault::None;
    // Below(9) + 1 gives Drop through HangUp with equal chance.
    const auto eFault = static_cast<OutFault>(1 + Below(static_cast<unsigned>(OutFault::HangUp)));
    if (!(m_nOutKinds & (1u << static_cast<unsigned>(eFault))))
        return OutFault::None;
    if (eFault == OutFault::NakForAck && byOut != ACK)
        return OutFault::None;
    if (eFault == OutFault::OtherMode && byOut != 'C' && byOut != NAK)
        return OutFault::None;
    // Hanging up over and over only repeats the first time.
    if (eFault == OutFault::HangUp && m_nHangUps >= 2)
        return OutFault::None;
    return Spend() ? eFault : OutFault::None;
}

void CSimChaos::SendOne(unsigned char by) { m_inner.Send(std::string_view(reinterpret_cast<const char*>(&by), 1)); }

void CSimChaos::Send(std::string_view svBytes)
{
    if (!m_bActive) {
        m_inner.Send(svBytes);
        return;
    }
    std::size_t nHeldBack = 0;
    for (const char c : svBytes) {
        const auto by = static_cast<unsigned char>(c);
        // Checked before any draw, so held-back bytes use up no randomness; they are never sent
        // later.
        if (m_hangUp || SimClock::now() < m_tSilentUntil) {
            ++nHeldBack;  // the line is going away, or the device says nothing for now
            continue;
        }
        switch (PickOutFault(by)) {
        case OutFault::None:
            SendOne(by);
            break;
        case OutFault::Drop:
            Report("chaos drop out " + Hex(by));
            break;
        case OutFault::Corrupt: {
            // XOR with a value from 1 to 255 always changes the byte: 0x06 XOR 0x01 becomes 0x07.
            const auto byBad = static_cast<unsigned char>(by ^ (1 + Below(255)));
            Report("chaos corrupt out " + Hex(by) + " to " + Hex(byBad));
            SendOne(byBad);
            break;
        }
        case OutFault::Duplicate:
            Report("chaos duplicate out " + Hex(by));
            SendOne(by);
            SendOne(by);
            break;
        case OutFault::Delay: {
            const std::chrono::milliseconds delay(50 + Below(1150));
            Report("chaos delay " + std::to_string(delay.count()) + " ms");
            m_inner.Sleep(delay);
            SendOne(by);
            break;
        }
        case OutFault::Junk: {
            // Junk goes straight to the inner host, so it takes no faults of its own.
            std::string strJunk(1 + Below(6), '\0');
            for (char& cJunk : strJunk)
                cJunk = static_cast<char>(Below(256));
            Report("chaos junk " + std::to_string(strJunk.size()) + " bytes");
            m_inner.Send(strJunk);
            SendOne(by);
            break;
        }
        case OutFault::NakForAck:
            Report("chaos nak for ack");
            SendOne(NAK);
            break;
        case OutFault::OtherMode:
            Report("chaos other check mode");
            SendOne(by == 'C' ? NAK : 'C');
            break;
        case OutFault::Silence: {
            const std::chrono::milliseconds silence(300 + Below(2700));
            Report("chaos silent " + std::to_string(silence.count()) + " ms");
            // The byte that started the silence is itself not sent.
            m_tSilentUntil = SimClock::now() + silence;
            break;
        }
        case OutFault::HangUp: {
            const std::chrono::milliseconds away(100 + Below(1400));
            Report("chaos hangup " + std::to_string(away.count()) + " ms");
            ++m_nHangUps;
            // Every byte after this one, in this call and in later calls, is held back until
            // TakeHangUp or Calm clears m_hangUp.
            m_hangUp = away;
            break;
        }
        }
    }
    // Said, so that a watcher knows which replies never left.
    if (nHeldBack > 0)
        Report("chaos held back " + std::to_string(nHeldBack) + " bytes");
}

std::string CSimChaos::Inbound(unsigned char byIn)
{
    const std::string strSame(1, static_cast<char>(byIn));
    // Spend is reached only after the odds draw succeeds, so only a fault costs budget.
    if (!m_bActive || m_nBudget <= 0 || !OneIn(m_nInOdds) || !Spend())
        return strSame;
    ++m_nInboundDamage;
    // Drop, damage and doubling are equally likely.
    switch (Below(3)) {
    case 0:
        Report("chaos drop in " + Hex(byIn));
        return {};
    case 1: {
        const auto byBad = static_cast<unsigned char>(byIn ^ (1 + Below(255)));
        Report("chaos corrupt in " + Hex(byIn) + " to " + Hex(byBad));
        return std::string(1, static_cast<char>(byBad));
    }
    default:
        Report("chaos duplicate in " + Hex(byIn));
        return strSame + strSame;
    }
}
