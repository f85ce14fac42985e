// tarnwick-simdev: the simulated device on a pseudo-terminal, for tests and benches.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/raw_pty.h"
#include "tools/sim_chaos.h"
#include "tools/sim_device.h"
#include "tools/sim_link.h"
#include "tools/sim_options.h"
#include "tools/sim_report.h"
#include "tools/sim_stop.h"

namespace {

constexpr auto kMaxWait = std::chrono::seconds(1);
// After the last run the line stays until the loader has let go of the port, but not for ever:
// a loader that keeps it open would otherwise keep the device too.
constexpr auto kLoaderCloseAllowance = std::chrono::seconds(10);

int UsageError(const std::string& strError)
{
    std::fprintf(stderr, "tarnwick-simdev: %s\n\n%s", strError.c_str(), SimUsageText());
    return 2;
}

bool LoadFile(const std::string& strPath, std::string& strContent)
{
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return false;
    strContent.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Output files are tried at start-up, so a typo shows as a usage error and not as a
// transfer that reports bytes it never wrote.
bool CanWrite(const std::string& strPath)
{
    return strPath.empty() || std::ofstream(strPath, std::ios::binary | std::ios::trunc).good();
}

// --link: a symlink to the slave, replacing an older symlink but never a real file.
bool MakeLink(const std::string& strLink, const std::string& strTarget, std::string& strError)
{
    char szOld[4096];
    if (::readlink(strLink.c_str(), szOld, sizeof szOld) >= 0) {
        if (::unlink(strLink.c_str()) != 0) {
            strError = "cannot replace " + strLink + ": " + std::strerror(errno);
            return false;
        }
    } else if (errno != ENOENT) {
        strError = strLink + " exists and is not a symlink";
        return false;
    }
    if (::symlink(strTarget.c_str(), strLink.c_str()) != 0) {
        strError = "cannot create symlink " + strLink + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the link only if it still points at our port.
void RemoveLink(const std::string& strLink, const std::string& strTarget)
{
    char szOld[4096];
    const ssize_t n = ::readlink(strLink.c_str(), szOld, sizeof szOld);
    if (n >= 0 && std::string(szOld, static_cast<std::size_t>(n)) == strTarget)
        ::unlink(strLink.c_str());
}

enum class StopReason { RunsDone, HungUp, Idle, Signal, ReplugFailed };

// With --chaos: hang-ups the faults decide, and the end of the faults on SIGUSR1.
struct CChaosControl {
    CSimChaos* pChaos = nullptr;
    CSimOptions* pOpts = nullptr;  // the fault options end with the random faults
    CRawPty* pPty = nullptr;
    const std::string* pLink = nullptr;
};

// Carries out what the faults decided since the last look. False when the line could not come
// back (or a stop signal came).
bool ApplyChaos(const CChaosControl& chaos, CSimLink& link, CSimDevice& device, CSimReporter& reporter)
{
    if (!chaos.pChaos)
        return true;
    if (CalmRequested() && !chaos.pChaos->IsCalm()) {
        chaos.pChaos->Calm();
        chaos.pOpts->eSilentFrom = SimStep::None;
        chaos.pOpts->bPollJunk = false;
        // Switched off and on: what the loader sent before is gone, not the start of a bootloader.
        link.DiscardInput();
        device.PowerCycle(link.MoveDeviceTime(SimClock::now()));
        reporter.Event("chaos off");
    }
    const auto away = chaos.pChaos->TakeHangUp();
    if (!away)
        return true;
    std::string strError;
    if (!link.Replug(*away, strError)) {
        if (!strError.empty())
            reporter.Event("cannot come back: " + strError);
        return false;
    }
    if (!chaos.pLink->empty() && !MakeLink(*chaos.pLink, chaos.pPty->SlavePath(), strError)) {
        reporter.Event("cannot come back: " + strError);
        return false;
    }
    device.PowerCycle(link.MoveDeviceTime(SimClock::now()));
    reporter.Event("back on " + chaos.pPty->SlavePath());
    return true;
}

StopReason RunDevice(const CSimOptions& opts, CSimLink& link, CSimDevice& device, const CChaosControl& chaos,
                     CSimReporter& reporter)
{
    const auto idleLimit = std::chrono::seconds(opts.nIdleTimeoutSec);
    SimTime tLastInput = SimClock::now();
    device.Begin(link.MoveDeviceTime(tLastInput));
    std::vector<CArrivedByte> vecInput;
    for (;;) {
        if (link.IsHungUp())
            return StopReason::HungUp;
        if (device.IsFinished())
            return StopReason::RunsDone;
        SimTime tWake = SimClock::now() + kMaxWait;
        if (const auto tDeadline = device.NextDeadline())
            tWake = std::min(tWake, *tDeadline);
        if (opts.nIdleTimeoutSec > 0)
            tWake = std::min(tWake, tLastInput + idleLimit);

        vecInput.clear();
        if (!link.Receive(tWake, vecInput))
            return StopReason::Signal;
        SimTime tNow = SimClock::now();
        if (!vecInput.empty())
            tLastInput = tNow;
        // Each byte is handled at the moment it arrived, so the device's answer is timed from
        // there and not from when the device got round to it.
        for (const CArrivedByte& in : vecInput) {
            const SimTime tArrival = link.MoveDeviceTime(in.tArrival);
            if (!chaos.pChaos) {
                device.OnByte(in.byValue, tArrival);
            } else {
                for (const char c : chaos.pChaos->Inbound(in.byValue))
                    device.OnByte(static_cast<unsigned char>(c), tArrival);
            }
            if (device.IsFinished() || link.IsHungUp())
                break;
        }
        if (!ApplyChaos(chaos, link, device, reporter))
            return StopReason::ReplugFailed;
        tNow = SimClock::now();
        device.OnTick(link.MoveDeviceTime(tNow));
        if (opts.nIdleTimeoutSec > 0 && tNow >= tLastInput + idleLimit && !device.IsFinished())
            return StopReason::Idle;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    const SimTime tStart = SimClock::now();
    CSimOptions opts;
    std::string strError;
    if (!ParseSimOptions(argc, argv, opts, strError))
        return UsageError(strError);
    if (opts.bHelp) {
        std::fputs(SimUsageText(), stdout);
        return 0;
    }
    if (!opts.strBootloader.empty() && !LoadFile(opts.strBootloader, opts.strBootImage))
        return UsageError("cannot read bootloader image '" + opts.strBootloader + "'");
    for (const std::string* pPath : {&opts.strOut, &opts.strBootOut}) {
        if (!CanWrite(*pPath))
            return UsageError("cannot write '" + *pPath + "'");
    }

    if (!InstallStopSignals(strError)) {
        std::fprintf(stderr, "tarnwick-simdev: %s\n", strError.c_str());
        return 1;
    }
    // Before the port's path is printed: whoever reads it may signal at once.
    if (opts.nChaosSeed >= 0)
        InstallCalmSignal();
    // Non-blocking, so a loader that stops reading cannot wedge the device in write().
    CRawPty pty(PtyMaster::NonBlocking);
    if (!pty.Open(strError)) {
        std::fprintf(stderr, "tarnwick-simdev: %s\n", strError.c_str());
        return 1;
    }
    CSimReporter reporter(tStart, opts.bTimestamps);
    CSimLink link(pty, reporter, opts.nBaud);
    if (opts.bGreeting)
        link.WriteRaw(opts.strGreeting);
    if (!opts.strLink.empty() && !MakeLink(opts.strLink, pty.SlavePath(), strError)) {
        std::fprintf(stderr, "tarnwick-simdev: %s\n", strError.c_str());
        return 1;
    }
    reporter.PrintPath(pty.SlavePath());

    std::optional<CSimChaos> chaos;
    CChaosControl control;
    if (opts.nChaosSeed >= 0) {
        chaos.emplace(link, static_cast<std::uint64_t>(opts.nChaosSeed));
        control = {&*chaos, &opts, &pty, &opts.strLink};
        reporter.Event("chaos " + chaos->Describe());
    }
    CSimDevice device(chaos ? static_cast<CSimHost&>(*chaos) : link, opts);
    switch (RunDevice(opts, link, device, control, reporter)) {
    case StopReason::RunsDone:
        // The loader may still be reading the last ACK, or about to close the port: a line that
        // vanished under it would turn a finished run into a lost port.
        link.WaitForLoaderToClose(kLoaderCloseAllowance);
        break;
    case StopReason::HungUp:
    case StopReason::ReplugFailed:
        break;
    case StopReason::Idle:
        reporter.Event("idle timeout");
        break;
    case StopReason::Signal:
        reporter.Event("stopped by signal");
        break;
    }
    pty.Close();
    if (!opts.strLink.empty())
        RemoveLink(opts.strLink, pty.SlavePath());
    return 0;
}
