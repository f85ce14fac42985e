// The simulated device paced at a slow baud rate, seen from the loader's end of its pty: no byte
// of a reply reaches the loader before the bytes it answers, and the reply's own earlier bytes,
// could have crossed the line. Only lower bounds are checked, so a slow or busy machine (which
// makes everything later) cannot fail them.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/support/loader_end.h"
#include "tools/sim_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 20s;

// One write of the loader and the device's answer to it. The answer's byte k must not be seen
// before nLineBytes + k + 1 byte times (plus nWorkMs of the device's work) have passed since the
// write began. nLineBytes counts what crosses the line first: the written bytes and, when the
// answer comes after bytes left waiting from before, those too.
struct CExchange {
    std::string strWrite;
    std::chrono::milliseconds pauseBefore;
    std::string strAnswer;  // empty: no answer expected yet
    long nLineBytes;
    long nWorkMs;
};

struct CPacingCase {
    const char* pszName;
    std::vector<std::string> vecArgs;
    long nBaud;
    std::string strGreeting;  // what the device sends first, unasked
    std::vector<CExchange> vecExchanges;
};

void PrintTo(const CPacingCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class PacedDevice : public ::testing::TestWithParam<CPacingCase> {};

TEST_P(PacedDevice, AnswersNoSoonerThanTheLineAllows)
{
    const CPacingCase& c = GetParam();
    std::vector<std::string> vecArgs = c.vecArgs;
    vecArgs.insert(vecArgs.end(), {"--baud", std::to_string(c.nBaud), "--idle-timeout", "30"});
    CSimProcess sim(SIMDEV_PATH, vecArgs);
    CLoaderEnd loader(sim.SlavePath());
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / c.nBaud);

    std::vector<Clock::time_point> vecSeen;
    if (!c.strGreeting.empty()) {
        ASSERT_EQ(loader.Read(c.strGreeting.size(), kPatience, &vecSeen), c.strGreeting);
    }
    Clock::time_point tFirstWrite {};
    for (std::size_t i = 0; i < c.vecExchanges.size(); ++i) {
        const CExchange& x = c.vecExchanges[i];
        std::this_thread::sleep_for(x.pauseBefore);
        const Clock::time_point tWrite = loader.Write(x.strWrite);
        if (tFirstWrite == Clock::time_point {})
            tFirstWrite = tWrite;
        if (x.strAnswer.empty())
            continue;
        ASSERT_EQ(loader.Read(x.strAnswer.size(), kPatience, &vecSeen), x.strAnswer) << "exchange " << i;
        // Bytes left waiting by earlier writes without an answer count from the first of them.
        const Clock::time_point tFrom = x.nLineBytes > static_cast<long>(x.strWrite.size()) ? tFirstWrite : tWrite;
        for (std::size_t k = 0; k < vecSeen.size(); ++k) {
            const auto earliest = tFrom + x.nWorkMs * 1ms + (x.nLineBytes + static_cast<long>(k) + 1) * byteTime;
            EXPECT_GE(vecSeen[k], earliest)
                << "exchange " << i << ", answer byte " << k << " seen "
                << std::chrono::duration_cast<std::chrono::microseconds>(earliest - vecSeen[k]).count()
                << " us before the line could have carried it";
        }
        tFirstWrite = {};
    }
}

std::string XmodemBlock128()
{
    std::string strBlock = "\x01\x01\xFE";
    std::string strData(128, '\0');
    for (std::size_t i = 0; i < strData.size(); ++i)
        strData[i] = static_cast<char>(i * 7 + 1);
    unsigned nCrc = 0;
    for (const char c : strData) {
        nCrc ^= static_cast<unsigned char>(c) << 8;
        for (int nBit = 0; nBit < 8; ++nBit)
            nCrc = (nCrc & 0x8000) ? (nCrc << 1) ^ 0x1021 : nCrc << 1;
    }
    return strBlock + strData + static_cast<char>((nCrc >> 8) & 0xFF) + static_cast<char>(nCrc & 0xFF);
}

const std::string kBoot40(40, 'b');
const std::string kBanner = "\r\nboot ready\r\n$ ";

INSTANTIATE_TEST_SUITE_P(Pacing, PacedDevice,
    ::testing::Values(
        CPacingCase {"PollAnswer", {"--bootloader-size", "40"}, 1200, "",
                     {{"!DL\n", 0ms, "G\n", 4, 0}}},
        // Sent with a pause on an idle line: the last byte starts when it is sent, not when the
        // line fell idle after the first ones.
        CPacingCase {"PollWithAPauseBeforeItsEnd", {"--bootloader-size", "40"}, 1200, "",
                     {{"!DL", 0ms, "", 3, 0}, {"\n", 100ms, "G\n", 1, 0}}},
        CPacingCase {"PromptAfterTheWholeBootloader", {"--bootloader-size", "40"}, 1200, "",
                     {{"!DL\n", 0ms, "G\n", 4, 0}, {kBoot40, 0ms, kBanner, 40, 0}}},
        // Two writes in a row: the second queues behind the first on the line.
        CPacingCase {"BootloaderInTwoWrites", {"--bootloader-size", "40"}, 1200, "",
                     {{"!DL\n", 0ms, "G\n", 4, 0}, {kBoot40.substr(0, 20), 0ms, "", 20, 0},
                      {kBoot40.substr(20), 0ms, kBanner, 40, 0}}},
        // The erase reply comes after the command has arrived and the erase time has passed.
        CPacingCase {"ErasedAfterCommandAndWork", {"--bootloader-size", "40", "--erase-ms", "300"}, 2400, "",
                     {{"!DL\n", 0ms, "G\n", 4, 0}, {kBoot40, 0ms, kBanner, 40, 0},
                      {"erase_pfall e000\n", 0ms, "\r\nerased\r\n$ ", 17, 300}}},
        CPacingCase {"XmodemAckAfterTheWholeBlock", {"--xmodem-only", "--start-interval-ms", "60000"}, 9600, "C",
                     {{XmodemBlock128(), 0ms, "\x06", 133, 0}}}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
