// A campaign of runs of tarnwick-flash against the simulated device with random faults, one seed
// per run (the device's --chaos seed; the same seed decides whether and when the run is cancelled
// by SIGINT). For every seed it checks the promises a flasher makes:
// - the run ends, within the time its read time-outs and retry limits allow for the faults the
//   device reports, or within one read time-out of the cancel;
// - exit 0 and "Download Successful" only when the device holds every byte of the image and its
//   acknowledgement of the end reached the loader; otherwise 1 (or 130 after the cancel), and the
//   success text never;
// - a failure while the device holds the whole image only when the acknowledgement of the end
//   was never sent or was spoiled on the line;
// - nothing is left behind: after the faults stop, a clean run on the same port succeeds.
//
// Usage: chaos_campaign [--engine] [--from N] [--count N] [--jobs N] [--verbose]   (seeds N .. N+count-1)
//        chaos_campaign [--engine] --seeds A,B,... [--jobs N] [--verbose]       (these seeds)
//        chaos_campaign [--engine] --seed N                             (one seed, its whole story)
//        each with [--room-percent P] [--room-ms M]
// --engine: the engine in this process through the fake dialog (its buttons, its boxes) instead of
// the flasher, one seed at a time; it also checks that no descriptor or thread is left behind.
// --room-percent, --room-ms: every seed's time bound made P % and M ms longer, for a machine that
// is busy with other work as well (default none).
// Exit status 0 when every seed kept every promise. A failing seed prints the command that
// replays it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/download_context.h"
#include "engine/run_facts.h"
#include "run/download_run.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_ui.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"
#include "tools/sim_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The engine's limits the bound is computed from.
constexpr Ms kReadTimeout = 500ms;
constexpr int kAckReads = 6;
constexpr int kAttempts = 3;
// The device's own timings in this campaign.
constexpr long kEraseMs = 50;
constexpr long kStartIntervalMs = 300;
// A prompt wait answered late costs up to two silences (a window out of step, then the resend)
// and the answer; a process start, the drain and the port's opening come once.
constexpr Ms kPerWait = 2 * kReadTimeout + 500ms;
constexpr Ms kStartUp = 3s;
// After a hang-up the old line is dead for good: a prompt wait on it lasts until the operator
// cancels, which the campaign does this long after the device is back. A transfer under way
// fails by itself within one block's attempts.
constexpr Ms kCancelAfterHangUp = kAttempts * kAckReads * kReadTimeout + 1s;
// Room for a loaded machine: the bound is about termination, not speed.
constexpr Ms kSlack = 3s;

std::string g_strSelf;

// --room-percent and --room-ms: set before the seeds run, only read while they do.
long g_nRoomPercent = 0;
Ms g_roomMs {0};

// A bound with the room the command line gives on top.
Ms WithRoom(Ms bound) { return bound + bound * g_nRoomPercent / 100 + g_roomMs; }

std::uint64_t SplitMix(std::uint64_t& nState)
{
    std::uint64_t z = (nState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

bool StartsWith(const std::string& str, const std::string& strPrefix) { return str.rfind(strPrefix, 0) == 0; }

// The milliseconds a fault line names ("simdev: chaos silent 1200 ms"), or 0.
long FaultMs(const std::string& strLine)
{
    const auto nEnd = strLine.rfind(" ms");
    if (nEnd == std::string::npos || nEnd + 3 != strLine.size())
        return 0;
    const auto nStart = strLine.rfind(' ', nEnd - 1);
    return std::stol(strLine.substr(nStart + 1, nEnd - nStart - 1));
}

// A fault line of the device, not its note of bytes a silence or a hang-up swallowed.
bool IsFault(const std::string& strLine)
{
    return StartsWith(strLine, "simdev: chaos ") && strLine != "simdev: chaos off" &&
           !StartsWith(strLine, "simdev: chaos held back") && !StartsWith(strLine, "simdev: chaos budget");
}

struct CSeedResult {
    std::uint64_t nSeed = 0;
    std::string strOutcome;     // success, failure, cancelled, or a broken promise
    std::vector<std::string> vecBroken;
    std::string strNote;        // a protocol limit met, not a broken promise
    long nRunMs = 0;
    long nBoundMs = 0;
    int nFaults = 0;
    bool bCancelled = false;
    bool bDeadLine = false;     // the cancel came because the line had hung up under the run
    std::string strEndless;     // the device's wait that never ends, if any
    std::string strStory;       // the flasher's output and the device's report
};

class CLoaderRun;

class CSeedRun {
public:
    CSeedRun(std::uint64_t nSeed, bool bEngine) : m_nSeed(nSeed), m_bEngine(bEngine)
    {
        std::uint64_t nState = nSeed ^ 0xC0FFEE5EED5ULL;
        // One seed in three is cancelled, at any moment of the first seven seconds.
        m_bCancel = SplitMix(nState) % 3 == 0;
        m_cancelAt = Ms(static_cast<long>(SplitMix(nState) % 7000));
        // Seeds ending in 9 meet a device that never answers one of the waits, or answers every
        // poll with a stray byte in front: a wait that only the operator's cancel ends.
        static const char* const aszEndless[][2] = {{"--silent-from", "poll"},  {"--silent-from", "prompt"},
                                                    {"--silent-from", "erase"}, {"--silent-from", "xmodem"},
                                                    {"--poll-junk", nullptr}};
        if (nSeed % 10 == 9) {
            const auto& endless = aszEndless[nSeed / 10 % 5];
            for (const char* pszArg : endless) {
                if (pszArg)
                    m_vecEndless.push_back(pszArg);
            }
            m_bCancel = true;
        }
    }

    CSeedResult Run();

private:
    void Broken(const std::string& strWhat) { m_result.vecBroken.push_back(strWhat); }
    std::unique_ptr<CLoaderRun> StartLoader(const std::string& strName) const;
    Ms Bound(const std::vector<std::string>& vecLines) const;
    void CheckOutcome(int nExit, const std::string& strOut, const std::vector<std::string>& vecDevice);
    void CheckCleanRunAfter();
    std::string DeviceReport() const;

    std::uint64_t m_nSeed;
    bool m_bEngine;
    bool m_bCancel;
    Ms m_cancelAt;
    std::vector<std::string> m_vecEndless;  // device options of a wait that never ends
    CScratchDir m_scratch {"tarnwick-chaos-"};
    const fs::path& m_dir = m_scratch.Path();
    std::string m_strBoot;
    std::string m_strFirmware;
    std::unique_ptr<CSimProcess> m_sim;
    CSeedResult m_result;
};

std::string CSeedRun::DeviceReport() const
{
    std::string strText;
    for (const auto& strLine : m_sim->Lines())
        strText += "  " + strLine + "\n";
    return strText;
}

// How long the run may take with the faults reported so far: the dialogue's waits, each block's
// attempts and the end's acknowledgement, plus what each fault costs.
Ms CSeedRun::Bound(const std::vector<std::string>& vecLines) const
{
    const long nBlocks = static_cast<long>((m_strFirmware.size() + 1023) / 1024);
    Ms bound = kStartUp + 4 * kPerWait + Ms(kEraseMs) + 2 * Ms(kStartIntervalMs) +
               (nBlocks * kAttempts + 1) * kAckReads * kReadTimeout;
    for (const auto& strLine : vecLines) {
        if (IsFault(strLine))
            bound += Ms(FaultMs(strLine)) + kPerWait;
    }
    return bound + kSlack;
}

// One run of a loader, as the campaign drives it: the flasher as a child process, or the engine
// in this process through the fake dialog.
class CLoaderRun {
public:
    virtual ~CLoaderRun() = default;
    // The exit status (0, 1, 130; the engine's outcome as the flasher would exit) once the run has
    // ended, waiting up to `slice`; nothing while it goes on.
    virtual std::optional<int> Ended(Ms slice) = 0;
    virtual void Cancel() = 0;
    // Gives up on a run that does not end: the flasher is killed; an engine that does not stop
    // cannot be left running, so the campaign ends there.
    virtual int Abandon() = 0;
    // What the operator was shown (status lines, the result) and anything else it said.
    virtual std::string Shown() const = 0;
    virtual std::string Said() const { return {}; }
};

class CFlasherRun : public CLoaderRun {
public:
    CFlasherRun(const fs::path& dir, const std::string& strPort, const std::string& strName)
        : m_flash(FLASH_PATH, {"--port", strPort, "fw.spb"}, dir / "work", dir, strName)
    {
    }
    std::optional<int> Ended(Ms slice) override { return m_flash.TryWait(slice); }
    void Cancel() override { m_flash.Signal(SIGINT); }
    int Abandon() override { return m_flash.Wait(0ms); }
    std::string Shown() const override { return m_flash.Stdout(); }
    std::string Said() const override { return m_flash.Stderr(); }

private:
    CChildProcess m_flash;
};

class CEngineRun : public CLoaderRun {
public:
    CEngineRun(const fs::path& dir, const std::string& strPort) : m_env("TARNWICK_COM1", strPort)
    {
        fs::current_path(dir / "work");
        g_szBootloaderPath[0] = '\0';
        m_ui.m_strFirmware = "fw.spb";
        m_ui.m_nPort = 0;
        m_ui.OnProgram();
    }
    ~CEngineRun() override { fs::current_path(fs::temp_directory_path()); }

    std::optional<int> Ended(Ms slice) override
    {
        if (!m_ui.PumpUntil([] { return !CDownloadRun::IsBusy(); }, slice))
            return std::nullopt;
        switch (m_ui.RunFacts().eOutcome) {
        case RunOutcome::Programmed: return 0;
        case RunOutcome::TransferFailed: return 1;
        case RunOutcome::Cancelled: return 130;
        case RunOutcome::StartFailed: return 2;
        case RunOutcome::Undecided: break;
        }
        return 3;
    }
    void Cancel() override { m_ui.OnCancelButton(); }
    int Abandon() override
    {
        std::printf("the engine did not end its run; the campaign stops here\n%s", Shown().c_str());
        std::fflush(stdout);
        std::_Exit(1);
    }
    std::string Shown() const override
    {
        std::string strText;
        for (const auto& strLine : m_ui.m_vecLines)
            strText += strLine + "\n";
        for (const auto& box : m_ui.m_vecBoxes)
            strText += box.strText + "\n";
        return strText;
    }

private:
    CScopedEnv m_env;
    CFakeUi m_ui;
};

// Descriptors and threads of this process, to see that an engine run leaves none behind.
long CountEntries(const char* pszDir)
{
    std::error_code ec;
    long n = 0;
    for (auto it = fs::directory_iterator(pszDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

std::unique_ptr<CLoaderRun> CSeedRun::StartLoader(const std::string& strName) const
{
    const std::string strPort = (m_dir / "port").string();
    if (m_bEngine)
        return std::make_unique<CEngineRun>(m_dir, strPort);
    return std::make_unique<CFlasherRun>(m_dir, strPort, strName);
}

CSeedResult CSeedRun::Run()
{
    m_result.nSeed = m_nSeed;
    for (const auto& strArg : m_vecEndless)
        m_result.strEndless += (m_result.strEndless.empty() ? "" : " ") + strArg;
    WriteTestImages(m_dir / "work", static_cast<unsigned>(m_nSeed % 1000), m_strBoot, m_strFirmware);
    WriteBinaryFile(m_dir / "expected-boot.sdb", m_strBoot);
    const std::string strPort = (m_dir / "port").string();
    std::vector<std::string> vecArgs {"--chaos", std::to_string(m_nSeed),
                                      "--bootloader", (m_dir / "expected-boot.sdb").string(),
                                      "--out", (m_dir / "received.bin").string(),
                                      "--firmware-size", std::to_string(m_strFirmware.size()),
                                      "--link", strPort,
                                      "--runs", "0",
                                      "--idle-timeout", "120",
                                      "--erase-ms", std::to_string(kEraseMs),
                                      "--start-interval-ms", std::to_string(kStartIntervalMs)};
    vecArgs.insert(vecArgs.end(), m_vecEndless.begin(), m_vecEndless.end());
    m_sim = std::make_unique<CSimProcess>(SIMDEV_PATH, vecArgs);
    if (m_sim->SlavePath().empty()) {
        Broken("the device did not start");
        m_result.strOutcome = "broken";
        return m_result;
    }

    const long nFdsBefore = CountEntries("/proc/self/fd");
    const long nThreadsBefore = CountEntries("/proc/self/task");
    const auto tStart = Clock::now();
    auto loader = StartLoader("flash");
    std::optional<int> nExit;
    std::optional<Clock::time_point> tSignal;
    std::optional<Clock::time_point> tBack;
    Ms bound = Bound({});
    while (!(nExit = loader->Ended(20ms))) {
        const auto tNow = Clock::now();
        const auto vecLines = m_sim->Lines();
        bound = Bound(vecLines);
        if (!tBack && std::any_of(vecLines.begin(), vecLines.end(), [](const auto& s) { return StartsWith(s, "simdev: back on"); }))
            tBack = tNow;
        const bool bCancelNow = m_bCancel && tNow - tStart >= m_cancelAt;
        const bool bDeadLine = tBack && tNow - *tBack >= kCancelAfterHangUp;
        if (!tSignal && (bCancelNow || bDeadLine)) {
            loader->Cancel();
            tSignal = tNow;
            m_result.bDeadLine = !bCancelNow;
        }
        if (tBack)
            bound = std::max(bound, std::chrono::duration_cast<Ms>(*tBack - tStart) + kCancelAfterHangUp + kReadTimeout + kSlack);
        if (!m_vecEndless.empty())
            bound = std::max(bound, m_cancelAt + kReadTimeout + kSlack);
        if (tSignal)
            bound = std::min(bound, std::chrono::duration_cast<Ms>(*tSignal - tStart) + kReadTimeout + kSlack);
        if (tNow - tStart > WithRoom(bound)) {
            Broken("still running after its bound of " + std::to_string(WithRoom(bound).count()) + " ms");
            if (m_bEngine)
                std::printf("seed %llu: still running after its bound of %ld ms; device:\n%s  replay: %s --engine --seed %llu\n",
                            static_cast<unsigned long long>(m_nSeed), static_cast<long>(WithRoom(bound).count()),
                            DeviceReport().c_str(), g_strSelf.c_str(), static_cast<unsigned long long>(m_nSeed));
            nExit = loader->Abandon();
            break;
        }
    }
    m_result.nRunMs = static_cast<long>(std::chrono::duration_cast<Ms>(Clock::now() - tStart).count());
    m_result.bCancelled = tSignal.has_value();
    // The device reports what it did after doing it: the end's acknowledgement leaves before the
    // line that reports it, which on a loaded machine may come seconds after the loader ended.
    // A device that never acknowledged never reports that run complete, and the wait ends.
    if (*nExit == 0)
        m_sim->WaitForLine("simdev: run complete", 10s);
    else
        std::this_thread::sleep_for(100ms);  // the last report lines of the run may still be on their way
    const auto vecDevice = m_sim->Lines();
    m_result.nBoundMs = static_cast<long>(WithRoom(bound).count());
    m_result.nFaults = static_cast<int>(std::count_if(vecDevice.begin(), vecDevice.end(),
                                                      [](const auto& s) { return IsFault(s); }));
    CheckOutcome(*nExit, loader->Shown(), vecDevice);
    m_result.strStory = std::string(m_bEngine ? "engine" : "flasher") + " (exit " + std::to_string(*nExit) + ", " +
                        std::to_string(m_result.nRunMs) + " ms):\n" + loader->Shown() + loader->Said() + "device:\n" +
                        DeviceReport();
    loader.reset();
    if (m_bEngine) {
        if (g_fpBootloader || g_fpFirmware || g_SerialPort.IsOpen())
            Broken("the port or an image was left open");
        if (CountEntries("/proc/self/fd") != nFdsBefore)
            Broken("descriptors before the run " + std::to_string(nFdsBefore) + ", after " +
                   std::to_string(CountEntries("/proc/self/fd")));
        if (CountEntries("/proc/self/task") != nThreadsBefore)
            Broken("threads before the run " + std::to_string(nThreadsBefore) + ", after " +
                   std::to_string(CountEntries("/proc/self/task")));
    }
    CheckCleanRunAfter();
    if (!m_result.vecBroken.empty())
        m_result.strOutcome = "broken";
    return m_result;
}

void CSeedRun::CheckOutcome(int nExit, const std::string& strOut, const std::vector<std::string>& vecDevice)
{
    const bool bSaysSuccess = strOut.find("Download Successful") != std::string::npos;
    std::string strPadded = m_strFirmware;
    strPadded.resize((m_strFirmware.size() + 1023) / 1024 * 1024, '\x1A');
    std::error_code ec;
    const bool bHoldsImage = fs::exists(m_dir / "received.bin", ec) && ReadBinaryFile(m_dir / "received.bin") == strPadded;
    // The last transfer's end: acknowledged, and whether a fault spoiled that acknowledgement on
    // its way (the fault lines of the reply come just before the device's own line).
    bool bEndAcked = false;
    bool bAckSpoiled = false;
    bool bDamagedBlock = false;
    for (std::size_t i = 0; i < vecDevice.size(); ++i) {
        const std::string& strLine = vecDevice[i];
        if (StartsWith(strLine, "simdev: xmodem start")) {
            bEndAcked = bAckSpoiled = bDamagedBlock = false;
        } else if (strLine == "simdev: eot acked") {
            bEndAcked = true;
            for (std::size_t j = i; j-- > 0 && StartsWith(vecDevice[j], "simdev: chaos ");) {
                if (vecDevice[j].find(" in ") == std::string::npos)
                    bAckSpoiled = true;
            }
        } else if (strLine.find(" ok (damaged)") != std::string::npos) {
            bDamagedBlock = true;
        }
    }
    switch (nExit) {
    case 0:
        m_result.strOutcome = "success";
        if (!bSaysSuccess)
            Broken("exit 0 without \"Download Successful\"");
        if (!bEndAcked)
            Broken("exit 0 but the device never acknowledged the end");
        if (!bHoldsImage) {
            if (bDamagedBlock)
                m_result.strNote = "a block damaged on the line passed its check: the device holds a wrong image";
            else
                Broken("exit 0 but the device does not hold the image");
        }
        break;
    case 1:
        m_result.strOutcome = "failure";
        if (bHoldsImage && bEndAcked && !bAckSpoiled)
            Broken("exit 1 though the device holds the image and its acknowledgement of the end was sent intact");
        break;
    case 130:
        m_result.strOutcome = "cancelled";
        if (!m_result.bCancelled)
            Broken("exit 130 without a SIGINT");
        break;
    case -2:
        // SIGINT before the flasher took it over ends it by the signal's own action, before it
        // has opened anything; a shell reports that as 130 too.
        if (m_result.bCancelled && !m_bEngine && strOut.empty()) {
            m_result.strOutcome = "cancelled before the flasher set up";
            break;
        }
        [[fallthrough]];
    default:
        m_result.strOutcome = "exit " + std::to_string(nExit);
        Broken("exit status " + std::to_string(nExit));
        break;
    }
    if (nExit != 0 && bSaysSuccess)
        Broken("\"Download Successful\" printed with exit " + std::to_string(nExit));
}

// The faults stop (the device starts afresh, as after a power cycle) and a run on the same port
// name must program the device.
void CSeedRun::CheckCleanRunAfter()
{
    m_sim->Signal(SIGUSR1);
    if (!m_sim->WaitForLine("simdev: chaos off", 10s)) {
        Broken("the device did not end its faults");
        return;
    }
    fs::remove(m_dir / "received.bin");
    auto loader = StartLoader("clean");
    std::optional<int> nExit;
    const auto tGiveUp = Clock::now() + 60s;
    while (!(nExit = loader->Ended(20ms)) && Clock::now() < tGiveUp) {
    }
    if (!nExit)
        nExit = loader->Abandon();
    std::string strPadded = m_strFirmware;
    strPadded.resize((m_strFirmware.size() + 1023) / 1024 * 1024, '\x1A');
    std::error_code ec;
    if (*nExit != 0 || loader->Shown().find("Download Successful") == std::string::npos ||
        !fs::exists(m_dir / "received.bin", ec) || ReadBinaryFile(m_dir / "received.bin") != strPadded) {
        Broken("the clean run after it did not program the device (exit " + std::to_string(*nExit) + ")");
        m_result.strStory += "clean run:\n" + loader->Shown() + loader->Said() + "device:\n" + DeviceReport();
    }
}

struct CCampaign {
    std::mutex mutex;
    std::map<std::string, long> mapOutcomes;
    long nSeeds = 0;
    long nFaults = 0;
    long nNotes = 0;
    CSeedResult longest;        // by run time against its bound
    double dLongestShare = 0;
    std::vector<std::uint64_t> vecBroken;
    bool bVerbose = false;
    bool bStory = false;
    bool bEngine = false;

    void Add(const CSeedResult& r)
    {
        std::lock_guard lock(mutex);
        ++nSeeds;
        std::string strKind = r.strOutcome;
        if (!r.strEndless.empty())
            strKind += " (" + r.strEndless + ")";
        else if (r.bDeadLine)
            strKind += " (line hung up)";
        else if (r.bCancelled && r.strOutcome != "cancelled" && r.strOutcome != "broken")
            strKind += " (decided before the cancel)";
        ++mapOutcomes[strKind];
        nFaults += r.nFaults;
        const double dShare = r.nBoundMs > 0 ? static_cast<double>(r.nRunMs) / static_cast<double>(r.nBoundMs) : 0;
        if (dShare > dLongestShare) {
            dLongestShare = dShare;
            longest = r;
        }
        if (!r.strNote.empty()) {
            ++nNotes;
            std::printf("seed %llu: note: %s\n", static_cast<unsigned long long>(r.nSeed), r.strNote.c_str());
        }
        if (bVerbose || bStory)
            std::printf("seed %llu: %s in %ld ms (bound %ld ms), %d faults\n", static_cast<unsigned long long>(r.nSeed),
                        strKind.c_str(), r.nRunMs, r.nBoundMs, r.nFaults);
        if (bStory)
            std::printf("%s", r.strStory.c_str());
        if (!r.vecBroken.empty()) {
            vecBroken.push_back(r.nSeed);
            std::printf("seed %llu BROKE A PROMISE:\n", static_cast<unsigned long long>(r.nSeed));
            for (const auto& strWhat : r.vecBroken)
                std::printf("  %s\n", strWhat.c_str());
            std::printf("%s  replay: %s%s --seed %llu\n", r.strStory.c_str(), g_strSelf.c_str(),
                        bEngine ? " --engine" : "", static_cast<unsigned long long>(r.nSeed));
        }
        std::fflush(stdout);
    }
};

int Usage()
{
    std::fprintf(stderr, "usage: chaos_campaign [--engine] [--from N] [--count N | --seeds A,B,...] [--jobs N] [--verbose] | [--engine] --seed N\n"
                         "       each with [--room-percent P] [--room-ms M]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    g_strSelf = argv[0];
    std::uint64_t nFrom = 1;
    std::uint64_t nCount = 200;
    std::vector<std::uint64_t> vecSeeds;  // --seeds: these instead of a range
    unsigned nJobs = 1;
    bool bEngine = false;
    CCampaign campaign;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        const bool bValue = i + 1 < argc;
        if (strArg == "--from" && bValue)
            nFrom = std::stoull(argv[++i]);
        else if (strArg == "--count" && bValue)
            nCount = std::stoull(argv[++i]);
        else if (strArg == "--jobs" && bValue)
            nJobs = static_cast<unsigned>(std::max(1, std::stoi(argv[++i])));
        else if (strArg == "--seed" && bValue) {
            nFrom = std::stoull(argv[++i]);
            nCount = 1;
            campaign.bStory = true;
        } else if (strArg == "--seeds" && bValue) {
            std::string strList = argv[++i];
            for (std::size_t nPos = 0; nPos <= strList.size();) {
                const std::size_t nComma = std::min(strList.find(',', nPos), strList.size());
                vecSeeds.push_back(std::stoull(strList.substr(nPos, nComma - nPos)));
                nPos = nComma + 1;
            }
        } else if (strArg == "--engine")
            bEngine = true;
        else if (strArg == "--verbose")
            campaign.bVerbose = true;
        else if ((strArg == "--room-percent" || strArg == "--room-ms") && bValue) {
            const long nRoom = std::stol(argv[++i]);
            if (nRoom < 0)
                return Usage();
            if (strArg == "--room-percent")
                g_nRoomPercent = nRoom;
            else
                g_roomMs = Ms(nRoom);
        } else
            return Usage();
    }
    campaign.bEngine = bEngine;
    // The engine's state is the process's: its runs go one at a time.
    if (bEngine)
        nJobs = 1;
    // The campaign signals its children, never itself.
    std::signal(SIGPIPE, SIG_IGN);

    if (vecSeeds.empty()) {
        for (std::uint64_t n = 0; n < nCount; ++n)
            vecSeeds.push_back(nFrom + n);
    }
    // Each seed's scratch folder is named after the running test, which GoogleTest's singleton
    // knows: made here, before the workers would all make it at once.
    testing::UnitTest::GetInstance();
    const auto tStart = Clock::now();
    std::atomic<std::size_t> nNext {0};
    std::vector<std::thread> vecWorkers;
    for (unsigned j = 0; j < nJobs; ++j) {
        vecWorkers.emplace_back([&] {
            for (std::size_t n; (n = nNext++) < vecSeeds.size();)
                campaign.Add(CSeedRun(vecSeeds[n], bEngine).Run());
        });
    }
    for (auto& worker : vecWorkers)
        worker.join();

    const long nSeconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - tStart).count());
    std::printf("chaos campaign: seeds %llu..%llu, %ld run in %ld s, %ld faults\n",
                static_cast<unsigned long long>(*std::min_element(vecSeeds.begin(), vecSeeds.end())),
                static_cast<unsigned long long>(*std::max_element(vecSeeds.begin(), vecSeeds.end())), campaign.nSeeds,
                nSeconds, campaign.nFaults);
    for (const auto& [strOutcome, nTimes] : campaign.mapOutcomes)
        std::printf("  %-32s %ld\n", strOutcome.c_str(), nTimes);
    std::printf("  longest against its bound: seed %llu, %ld ms of %ld ms (%s)\n",
                static_cast<unsigned long long>(campaign.longest.nSeed), campaign.longest.nRunMs,
                campaign.longest.nBoundMs, campaign.longest.strOutcome.c_str());
    std::printf("  protocol limits met: %ld\n", campaign.nNotes);
    std::printf("  seeds that broke a promise: %zu\n", campaign.vecBroken.size());
    return campaign.vecBroken.empty() ? 0 : 1;
}
