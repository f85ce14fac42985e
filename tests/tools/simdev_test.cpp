// The simulated device, checked from the loader's side of its pseudo-terminal: each case is a
// script of bytes to send, bytes to expect and report lines to expect, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/loader_end.h"
#include "tools/sim_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the machine may be slow and shared; nothing here measures speed.
constexpr auto kPatience = 20s;
constexpr auto kQuietWindow = 300ms;

// XMODEM framing, written out independently of the sim's code.
std::uint16_t Crc16(const std::string& strData)
{
    unsigned nCrc = 0;
    for (const char c : strData) {
        nCrc ^= static_cast<unsigned char>(c) << 8;
        for (int i = 0; i < 8; ++i)
            nCrc = ((nCrc << 1) ^ ((nCrc & 0x8000) ? 0x1021 : 0)) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(nCrc);
}

std::string Payload(int nBlock, std::size_t nSize)
{
    std::string strData(nSize, '\0');
    for (std::size_t i = 0; i < nSize; ++i)
        strData[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(nBlock) * 13) & 0xFF);
    return strData;
}

enum class Check { Crc, Sum, BadCrc };

std::string Frame(int nBlock, std::size_t nSize, Check eCheck)
{
    const std::string strData = Payload(nBlock, nSize);
    std::string strFrame;
    strFrame += static_cast<char>(nSize == 1024 ? 0x02 : 0x01);
    strFrame += static_cast<char>(nBlock & 0xFF);
    strFrame += static_cast<char>(~nBlock & 0xFF);
    strFrame += strData;
    if (eCheck == Check::Sum) {
        unsigned nSum = 0;
        for (const char c : strData)
            nSum += static_cast<unsigned char>(c);
        strFrame += static_cast<char>(nSum & 0xFF);
    } else {
        const unsigned nCrc = Crc16(strData) ^ (eCheck == Check::BadCrc ? 0x0100 : 0);
        strFrame += static_cast<char>(nCrc >> 8);
        strFrame += static_cast<char>(nCrc & 0xFF);
    }
    return strFrame;
}

const std::string ACK = "\x06";
const std::string NAK = "\x15";
const std::string EOT = "\x04";

enum class Do {
    Send,        // write the text to the device
    Expect,      // read exactly the text
    ExpectSlow,  // read exactly the text, no sooner than nMs after the last Send
    Quiet,       // nothing arrives for a while
    Report,      // the next report line is the text
    OutFile,     // the file {OUT} holds the text
    HangUp,      // the device has hung up the line
    Held,        // for nMs the device keeps running and the line stays up
    Close,       // the loader closes its end of the line
    Exit,        // the process exits with status 0 (within nMs when given) and prints nothing more
};

struct CStep {
    Do eDo;
    std::string strText;
    int nMs = 0;
};

struct CScript {
    const char* pszName;
    std::vector<std::string> vecArgs;  // "{OUT}" and "{LINK}" become paths of this test
    std::vector<CStep> vecSteps;
};

// gtest names the failing case by this instead of dumping the struct's bytes.
void PrintTo(const CScript& script, std::ostream* pOut) { *pOut << script.pszName; }

std::vector<CStep> ThroughPrompt(const std::string& strBoot)
{
    return {{Do::Send, "!DL\n"}, {Do::Expect, "G\n"}, {Do::Report, "poll answered"},
            {Do::Send, strBoot}, {Do::Expect, "\r\nboot ready\r\n$ "},
            {Do::Report, "bootloader " + std::to_string(strBoot.size()) + " bytes"}};
}

// A whole run of one block on a device started in the XMODEM receiver, up to its end.
std::vector<CStep> OneBlockRun()
{
    return {{Do::Expect, "C"},
            {Do::Send, Frame(1, 1024, Check::Crc)}, {Do::Expect, ACK},
            {Do::Report, "xmodem start crc"}, {Do::Report, "block 1 ok"},
            {Do::Send, EOT}, {Do::Expect, ACK}, {Do::Report, "eot acked"},
            {Do::Report, "firmware 1024 bytes"}, {Do::Report, "run complete"}};
}

std::vector<CStep> Join(std::vector<CStep> vecFirst, const std::vector<CStep>& vecThen)
{
    vecFirst.insert(vecFirst.end(), vecThen.begin(), vecThen.end());
    return vecFirst;
}

const std::vector<CScript>& Scripts()
{
    static const std::vector<CScript> s_vecScripts = {
        {"PollAnswered", {"--bootloader-size", "4"},
         {{Do::Send, "!DL\n"}, {Do::Expect, "G\n"}, {Do::Report, "poll answered"},
          {Do::Send, "!DL\n!DL\n"}, {Do::Expect, "G\nG\n"}, {Do::Report, "poll answered"}, {Do::Report, "poll answered"}}},
        {"PollJunkWithTimestamps", {"--bootloader-size", "4", "--poll-junk", "--timestamps"},
         {{Do::Send, "!DL\n"}, {Do::Expect, "xG\n"}, {Do::Report, "poll answered"}}},
        {"PollEcho", {"--bootloader-size", "4", "--poll-echo"},
         {{Do::Send, "!DL\n"}, {Do::Expect, "!DL\nG\n"}, {Do::Report, "poll answered"}}},
        {"SilentFromPoll", {"--bootloader-size", "4", "--silent-from", "poll"},
         {{Do::Send, "!DL\n"}, {Do::Report, "poll ignored"}, {Do::Quiet, ""}}},
        {"GreetingPendingBeforeOpen", {"--bootloader-size", "4", "--greeting", "hello\\r\\n\\x07"},
         {{Do::Expect, "hello\r\n\x07"}, {Do::Send, "!DL\n"}, {Do::Expect, "G\n"}}},
        {"PromptAndCommands", {"--bootloader-size", "9", "--erase-ms", "400"},
         Join(ThroughPrompt("BOOTIMAGE"),
              {{Do::Send, "\n"}, {Do::Expect, "\r\n$ "}, {Do::Report, "command ''"},
               {Do::Send, "bogus\r\n"}, {Do::Expect, "\r\n?\r\n$ "}, {Do::Report, "command 'bogus'"},
               {Do::Send, "erase_pfall e000\n"}, {Do::ExpectSlow, "\r\nerased\r\n$ ", 400},
               {Do::Report, "command 'erase_pfall e000'"}})},
        {"SilentFromPromptStillReportsLines", {"--bootloader-size", "3", "--silent-from", "prompt"},
         {{Do::Send, "!DL\n"}, {Do::Expect, "G\n"}, {Do::Report, "poll answered"},
          {Do::Send, "abc"}, {Do::Report, "bootloader 3 bytes"}, {Do::Quiet, ""},
          {Do::Send, "\n"}, {Do::Report, "command ''"}, {Do::Quiet, ""}}},
        {"XmodemCrcRun", {"--bootloader-size", "5", "--out", "{OUT}"},
         Join(ThroughPrompt("!Dboo"),  // begins like a poll, but is none
              {{Do::Send, "dlbinpf+b\n"}, {Do::Expect, "C"}, {Do::Report, "command 'dlbinpf+b'"},
               {Do::Send, Frame(1, 1024, Check::Crc)}, {Do::Expect, ACK},
               {Do::Report, "xmodem start crc"}, {Do::Report, "block 1 ok"},
               {Do::Send, Frame(2, 1024, Check::BadCrc)}, {Do::Expect, NAK}, {Do::Report, "block 2 nak"},
               {Do::Send, Frame(2, 1024, Check::Crc)}, {Do::Expect, ACK}, {Do::Report, "block 2 ok"},
               {Do::Send, Frame(2, 1024, Check::Crc)}, {Do::Expect, ACK}, {Do::Report, "block 2 repeat"},
               {Do::Send, EOT}, {Do::Expect, ACK}, {Do::Report, "eot acked"},
               {Do::Report, "firmware 2048 bytes"}, {Do::Report, "run complete"},
               {Do::OutFile, Payload(1, 1024) + Payload(2, 1024)}, {Do::Close, ""}, {Do::Exit, ""}})},
        {"XmodemChecksumOnly", {"--xmodem-only", "--checksum", "--nak-first", "1", "--out", "{OUT}"},
         {{Do::Expect, NAK},
          {Do::Send, Frame(1, 128, Check::Sum)}, {Do::Expect, NAK},
          {Do::Report, "xmodem start checksum"}, {Do::Report, "block 1 nak"},
          {Do::Send, Frame(1, 128, Check::Sum)}, {Do::Expect, ACK}, {Do::Report, "block 1 ok"},
          {Do::Send, EOT}, {Do::Expect, ACK}, {Do::Report, "eot acked"},
          {Do::Report, "firmware 128 bytes"}, {Do::Report, "run complete"},
          {Do::OutFile, Payload(1, 128)}, {Do::Close, ""}, {Do::Exit, ""}}},
        {"EarlyEotNakedUntilTheImageIsComplete", {"--xmodem-only", "--firmware-size", "1500", "--out", "{OUT}"},
         {{Do::Expect, "C"},
          {Do::Send, Frame(1, 1024, Check::Crc)}, {Do::Expect, ACK},
          {Do::Report, "xmodem start crc"}, {Do::Report, "block 1 ok"},
          {Do::Send, EOT}, {Do::Expect, NAK}, {Do::Report, "eot early"},
          {Do::Send, Frame(2, 1024, Check::Crc)}, {Do::Expect, ACK}, {Do::Report, "block 2 ok"},
          {Do::Send, EOT}, {Do::Expect, ACK}, {Do::Report, "eot acked"},
          {Do::Report, "firmware 2048 bytes"}, {Do::Report, "run complete"},
          {Do::OutFile, Payload(1, 1024) + Payload(2, 1024)}, {Do::Close, ""}, {Do::Exit, ""}}},
        // After its last run the device keeps the line while the loader still holds the port (it
        // may be reading the last ACK or sending a last byte), and goes as soon as the port is
        // closed, far sooner than its allowance for a loader that never closes.
        {"LastRunKeepsTheLineUntilTheLoaderCloses", {"--xmodem-only"},
         Join(OneBlockRun(),
              {{Do::Held, "", 1500}, {Do::Send, "!DL\n"}, {Do::Held, "", 300}, {Do::Close, ""}, {Do::Exit, "", 5000}})},
        // A loader that never closes the port keeps the device no longer than that allowance.
        {"LastRunLetsGoOfALoaderThatNeverCloses", {"--xmodem-only"},
         Join(OneBlockRun(), {{Do::Held, "", 1500}, {Do::HangUp, ""}, {Do::Exit, ""}})},
        {"HangupAfterOneBlock", {"--xmodem-only", "--hangup-after", "1", "--link", "{LINK}"},
         {{Do::Expect, "C"},
          {Do::Send, Frame(1, 1024, Check::Crc)}, {Do::Expect, ACK},
          {Do::Report, "xmodem start crc"}, {Do::Report, "block 1 ok"},
          {Do::HangUp, ""}, {Do::Report, "hangup"}, {Do::Exit, ""}}},
    };
    return s_vecScripts;
}

class SimdevScript : public ::testing::TestWithParam<CScript> {
protected:
    std::string TestPath(const char* pszWhat) const
    {
        return ::testing::TempDir() + "simdev_" + GetParam().pszName + "_" + std::to_string(::getpid()) + "." + pszWhat;
    }
};

std::string ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_P(SimdevScript, Runs)
{
    const CScript& script = GetParam();
    const std::string strOut = TestPath("out");
    const std::string strLink = TestPath("link");
    bool bTimestamps = false;
    bool bLink = false;
    std::vector<std::string> vecArgs;
    for (std::string strArg : script.vecArgs) {
        bTimestamps |= strArg == "--timestamps";
        bLink |= strArg == "{LINK}";
        if (strArg == "{OUT}")
            strArg = strOut;
        if (strArg == "{LINK}")
            strArg = strLink;
        vecArgs.push_back(strArg);
    }

    CSimProcess sim(SIMDEV_PATH, vecArgs);
    const std::string strSlave = sim.SlavePath();
    ASSERT_EQ(strSlave.rfind("/dev/", 0), 0u) << "the port's path comes first: " << strSlave;
    if (bLink) {
        char szTarget[256] = {};
        ASSERT_GT(::readlink(strLink.c_str(), szTarget, sizeof szTarget - 1), 0);
        EXPECT_EQ(std::string(szTarget), strSlave);
    }
    CLoaderEnd loader(bLink ? strLink : strSlave);

    auto tLastSend = Clock::now();
    for (std::size_t nStep = 0; nStep < script.vecSteps.size(); ++nStep) {
        const CStep& step = script.vecSteps[nStep];
        SCOPED_TRACE("step " + std::to_string(nStep));
        switch (step.eDo) {
        case Do::Send:
            tLastSend = Clock::now();
            loader.Write(step.strText);
            break;
        case Do::Expect:
        case Do::ExpectSlow:
            ASSERT_EQ(loader.Read(step.strText.size(), kPatience), step.strText);
            EXPECT_GE(Clock::now() - tLastSend, std::chrono::milliseconds(step.nMs));
            break;
        case Do::Quiet:
            EXPECT_EQ(loader.Read(1, kQuietWindow), "");
            break;
        case Do::Report: {
            auto strLine = sim.NextLine(kPatience);
            ASSERT_TRUE(strLine.has_value()) << "expected: simdev: " << step.strText;
            if (bTimestamps) {
                // "<text> @<ms>": the stamp is digits after the last " @".
                const std::size_t nAt = strLine->rfind(" @");
                ASSERT_NE(nAt, std::string::npos) << *strLine;
                const std::string strMs = strLine->substr(nAt + 2);
                ASSERT_TRUE(!strMs.empty() && strMs.find_first_not_of("0123456789") == std::string::npos) << *strLine;
                strLine = strLine->substr(0, nAt);
            }
            ASSERT_EQ(*strLine, "simdev: " + step.strText);
            break;
        }
        case Do::OutFile:
            EXPECT_EQ(ReadFile(strOut), step.strText);
            break;
        case Do::HangUp:
            EXPECT_TRUE(loader.SeesHangUp(kPatience));
            break;
        case Do::Held:
            EXPECT_FALSE(loader.SeesHangUp(std::chrono::milliseconds(step.nMs))) << "the line went";
            EXPECT_EQ(sim.ExitStatus(0ms), -1) << "the device ended";
            break;
        case Do::Close:
            loader.Close();
            break;
        case Do::Exit:
            EXPECT_EQ(sim.ExitStatus(step.nMs > 0 ? std::chrono::milliseconds(step.nMs) : kPatience), 0);
            EXPECT_EQ(sim.NextLine(kPatience), std::nullopt) << "output after the end";
            break;
        }
    }
    if (bLink && sim.ExitStatus(0ms) >= 0) {
        struct stat st {};
        EXPECT_NE(::lstat(strLink.c_str(), &st), 0) << "link left behind";
    }
    std::remove(strOut.c_str());
}

INSTANTIATE_TEST_SUITE_P(Device, SimdevScript, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<CScript>& info) { return std::string(info.param.pszName); });

// --- Random faults ---------------------------------------------------------------------------

// The report lines once the device has said nothing new for a while (its faults may delay it).
std::vector<std::string> SettledLines(CSimProcess& sim)
{
    std::size_t nSeen = 0;
    const auto tGiveUp = Clock::now() + 40s;
    for (;;) {
        std::this_thread::sleep_for(2s);
        const auto vecLines = sim.Lines();
        if (vecLines.size() == nSeen || Clock::now() > tGiveUp)
            return vecLines;
        nSeen = vecLines.size();
    }
}

// A seed whose faults depend on the bytes alone, not on when they come (no silence, no hang-up),
// and that damages the device's answers often. Its first report line describes it: "chaos budget
// B, 1 in N out, 1 in M in, kinds K", K a bit for each kind (drop 1, corrupt 2, duplicate 3, ...,
// silence 8, hang-up 9).
std::string TimelessSeed()
{
    for (int nSeed = 1; nSeed < 500; ++nSeed) {
        CSimProcess sim(SIMDEV_PATH, {"--chaos", std::to_string(nSeed), "--bootloader-size", "100000"});
        const auto strFirst = sim.NextLine(kPatience);
        if (!strFirst || strFirst->rfind("simdev: chaos budget ", 0) != 0)
            continue;
        long nBudget = 0, nOutOdds = 0, nInOdds = 0;
        unsigned nKinds = 0;
        if (std::sscanf(strFirst->c_str(), "simdev: chaos budget %ld, 1 in %ld out, 1 in %ld in, kinds %u", &nBudget,
                        &nOutOdds, &nInOdds, &nKinds) != 4)
            continue;
        if (nBudget >= 6 && nOutOdds <= 10 && (nKinds & 0x300) == 0 && (nKinds & 0xE) == 0xE)
            return std::to_string(nSeed);
    }
    return {};
}

TEST(SimdevChaos, SameSeedSameFaultsForTheSameBytes)
{
    const std::string strSeed = TimelessSeed();
    ASSERT_FALSE(strSeed.empty()) << "no seed of that kind among the first 500";
    std::string strPolls;
    for (int i = 0; i < 60; ++i)
        strPolls += "!DL\n";
    std::vector<std::string> vecRuns[2];
    std::string strAnswers[2];
    for (int nRun = 0; nRun < 2; ++nRun) {
        CSimProcess sim(SIMDEV_PATH, {"--chaos", strSeed, "--bootloader-size", "100000"});
        CLoaderEnd loader(sim.SlavePath());
        loader.Write(strPolls);
        vecRuns[nRun] = SettledLines(sim);
        strAnswers[nRun] = loader.Read(4096, kQuietWindow);
    }
    const auto nFaults = std::count_if(vecRuns[0].begin(), vecRuns[0].end(), [](const std::string& s) {
        return s.rfind("simdev: chaos ", 0) == 0 && s.rfind("simdev: chaos budget", 0) != 0;
    });
    EXPECT_GT(nFaults, 0) << "seed " << strSeed << " made no fault";
    EXPECT_EQ(vecRuns[0], vecRuns[1]) << "seed " << strSeed;
    EXPECT_EQ(strAnswers[0], strAnswers[1]) << "seed " << strSeed;
}

TEST(SimdevChaos, Sigusr1EndsTheFaultsForGood)
{
    // Seed 3 draws a budget of 10 faults with one outgoing byte in 12 damaged.
    CSimProcess sim(SIMDEV_PATH, {"--chaos", "3", "--bootloader-size", "100000"});
    ASSERT_TRUE(sim.WaitForLine("simdev: chaos budget 10,", kPatience));
    CLoaderEnd loader(sim.SlavePath());
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(sim.WaitForLine("simdev: chaos off", kPatience));
    const int nFaultsBefore = sim.CountLines("simdev: chaos ");
    for (int i = 0; i < 40; ++i) {
        loader.Write("!DL\n");
        ASSERT_EQ(loader.Read(2, kPatience), "G\n") << "poll " << i;
    }
    EXPECT_TRUE(sim.WaitForLine("simdev: poll answered", kPatience, 40));
    EXPECT_EQ(sim.CountLines("simdev: chaos "), nFaultsBefore);
}

struct CUsageCase {
    const char* pszName;
    std::vector<std::string> vecArgs;
    int nExit;
};

void PrintTo(const CUsageCase& usage, std::ostream* pOut) { *pOut << usage.pszName; }

class SimdevUsage : public ::testing::TestWithParam<CUsageCase> {};

// Bad command lines are refused before any pty exists: status 2, the usage text on stderr and
// no port path on stdout; --help prints the usage text on stdout.
TEST_P(SimdevUsage, ExitStatus)
{
    const std::string strErrPath = ::testing::TempDir() + "simdev_usage_" + std::to_string(::getpid()) + ".err";
    CSimProcess sim(SIMDEV_PATH, GetParam().vecArgs, {.bExpectPort = false, .strStderrPath = strErrPath});
    const auto strFirst = sim.NextLine(kPatience);
    EXPECT_EQ(sim.ExitStatus(kPatience), GetParam().nExit);
    const std::string strErr = ReadFile(strErrPath);
    std::remove(strErrPath.c_str());
    if (GetParam().nExit == 0) {
        EXPECT_EQ(strFirst, "Usage: tarnwick-simdev [options]");
        EXPECT_EQ(strErr, "");
    } else {
        EXPECT_EQ(strFirst, std::nullopt);
        EXPECT_NE(strErr.find("Usage: tarnwick-simdev [options]"), std::string::npos) << strErr;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, SimdevUsage,
                         ::testing::Values(CUsageCase {"Help", {"--help"}, 0},
                                           CUsageCase {"NoBootloader", {}, 2},
                                           CUsageCase {"UnknownOption", {"--bootloader-size", "4", "--frobnicate"}, 2},
                                           CUsageCase {"BadNumber", {"--bootloader-size", "four"}, 2},
                                           CUsageCase {"BadStep", {"--bootloader-size", "4", "--silent-from", "later"}, 2}),
                         [](const ::testing::TestParamInfo<CUsageCase>& info) { return std::string(info.param.pszName); });

}  // namespace

// A seed that delays the answer to the first poll by at least 300 ms; the device is then busy
// with that answer while the test acts.
std::string SeedDelayingFirstAnswer()
{
    for (int nSeed = 1; nSeed < 2000; ++nSeed) {
        CSimProcess sim(SIMDEV_PATH, {"--chaos", std::to_string(nSeed), "--bootloader-size", "100000"});
        CLoaderEnd loader(sim.SlavePath());
        loader.Write("!DL\n");
        sim.NextLine(kPatience);  // the seed's description
        const auto strNext = sim.NextLine(kPatience);
        if (strNext && strNext->rfind("simdev: chaos delay ", 0) == 0 && std::stol(strNext->substr(20)) >= 300)
            return std::to_string(nSeed);
    }
    return {};
}

TEST(SimdevChaos, SwitchedOffForgetsWhatWasOnItsWay)
{
    // A line end the loader sent just before the device was switched off must not reach the
    // device afterwards: it would start a bootloader upload and swallow the next polls.
    const std::string strSeed = SeedDelayingFirstAnswer();
    ASSERT_FALSE(strSeed.empty()) << "no seed delays the first answer among the first 2000";
    CSimProcess sim(SIMDEV_PATH, {"--chaos", strSeed, "--bootloader-size", "100000"});
    CLoaderEnd loader(sim.SlavePath());
    loader.Write("!DL\n");
    ASSERT_TRUE(sim.WaitForLine("simdev: chaos delay", kPatience));
    loader.Write("\n");
    sim.Signal(SIGUSR1);
    ASSERT_TRUE(sim.WaitForLine("simdev: chaos off", kPatience));
    loader.Read(64, kQuietWindow);  // the delayed answer, if it got out
    loader.Write("!DL\n");
    EXPECT_EQ(loader.Read(2, 3s), "G\n") << "seed " << strSeed;
}

namespace {

// Ends the device's faults with SIGUSR1 once it has drawn them (its "chaos budget" report: its
// setup is done), and waits for it to say so; what it said is shown when it does not.
testing::AssertionResult EndChaos(CSimProcess& sim)
{
    const bool bReady = sim.WaitForLine("simdev: chaos budget", kPatience);
    if (bReady) {
        sim.Signal(SIGUSR1);
        if (sim.WaitForLine("simdev: chaos off", kPatience))
            return testing::AssertionSuccess();
    }
    std::string strLines;
    for (const std::string& strLine : sim.Lines())
        strLines += "\n  " + strLine;
    return testing::AssertionFailure() << (bReady ? "the faults did not end" : "no faults drawn")
                                       << "; the device said:" << strLines;
}

}  // namespace

TEST(SimdevChaos, DamagedPollsRunTogetherDoNotSwallowTheNextPolls)
{
    // Polls damaged on their way in (seed 3571 of the long campaign: an "L" dropped, one doubled,
    // a line end dropped, a "!" doubled) can run together into what looks like a bootloader
    // upload of seven bytes. The device must drop it at the next poll's pause, as it does a
    // shorter one, and answer that poll; else every later poll feeds an upload that never ends.
    CSimProcess sim(SIMDEV_PATH, {"--chaos", "1", "--bootloader-size", "4096"});
    CLoaderEnd loader(sim.SlavePath());
    ASSERT_TRUE(EndChaos(sim));  // no faults of its own: the damage is the test's
    for (const char* pszDamaged : {"!D\n", "!DLL\n", "!DL", "!!DL\n"}) {
        loader.Write(pszDamaged);
        std::this_thread::sleep_for(500ms);  // the loader's poll interval
    }
    std::string strAnswer;
    for (int nPoll = 0; nPoll < 3 && strAnswer.find("G\n") == std::string::npos; ++nPoll) {
        loader.Write("!DL\n");
        strAnswer += loader.Read(2, 500ms);
    }
    EXPECT_NE(strAnswer.find("G\n"), std::string::npos) << "the device swallowed the polls";
    EXPECT_FALSE(sim.WaitForLine("simdev: bootloader 4096 bytes", kQuietWindow));
}

TEST(SimdevChaos, UploadThatPausesAfterItsStartIsKept)
{
    // A busy machine may hold up a real bootloader upload after its first kilobyte (the long
    // campaign's clean runs met this); only a pause within its first bytes marks a damaged poll.
    CSimProcess sim(SIMDEV_PATH, {"--chaos", "1", "--bootloader-size", "4096"});
    CLoaderEnd loader(sim.SlavePath());
    ASSERT_TRUE(EndChaos(sim));
    loader.Write("!DL\n");
    ASSERT_EQ(loader.Read(2, kPatience), "G\n");
    loader.Write(std::string(1024, 'b'));
    std::this_thread::sleep_for(600ms);
    loader.Write(std::string(3072, 'b'));
    EXPECT_TRUE(sim.WaitForLine("simdev: bootloader 4096 bytes", kPatience));
    EXPECT_FALSE(sim.WaitForLine("simdev: bootloader abandoned", kQuietWindow));
}
