// The simulated device's line timing, with made-up clocks: when the loader's bytes reach the
// device and when the device's replies reach the loader. Nothing here sleeps or reads a clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/line_pacer.h"
#include "tools/paced_line.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr long kBaud = 115200;
// One byte at 115200 baud: 10 bits of 8.68 us, rounded down to the nanosecond.
constexpr nanoseconds kByte {86805};

const SimTime t0 = SimTime {} + 1000s;

// The moment n back-to-back bytes starting at tStart have arrived, worked out independently of
// the pacer: 10 bits each, rounded down to the nanosecond once, not per byte. Runs of up to
// 900 million bytes fit 64 bits (the long runs of the table below give their ends directly).
SimTime EndOfRun(SimTime tStart, long long nBytes, long nBaud = kBaud)
{
    return tStart + nanoseconds(nBytes * 10 * 1'000'000'000LL / nBaud);
}

struct CRunCase {
    const char* pszName;
    long nBaud;
    long long nBytes;
    nanoseconds expected;
};

void PrintTo(const CRunCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class LineRun : public ::testing::TestWithParam<CRunCase> {};

// A long run of bytes ends exactly 10 bits per byte after it started, whether it is reserved at
// once or byte by byte: no rounding piles up.
TEST_P(LineRun, EndsTenBitsPerByteAfterItsStart)
{
    const CRunCase& c = GetParam();
    // At once: in as few reservations as a size_t holds (a 32-bit one takes a billion at a time).
    CLinePacer whole(c.nBaud);
    SimTime tWhole = t0;
    for (long long nLeft = c.nBytes; nLeft > 0;) {
        const long long nChunk = std::min(nLeft, 1'000'000'000LL);
        tWhole = whole.Reserve(static_cast<std::size_t>(nChunk), t0);
        nLeft -= nChunk;
    }
    EXPECT_EQ(tWhole - t0, c.expected);

    if (c.nBytes > 2'000'000)
        return;  // byte by byte would only take long
    CLinePacer single(c.nBaud);
    SimTime tEnd = t0;
    for (long long i = 0; i < c.nBytes; ++i)
        tEnd = single.Reserve(1, t0);
    EXPECT_EQ(tEnd - t0, c.expected);
    EXPECT_EQ(single.IdleFrom(), tEnd);
}

INSTANTIATE_TEST_SUITE_P(Pacer, LineRun,
    ::testing::Values(CRunCase {"OneByte115200", 115200, 1, kByte},
                      CRunCase {"OneSecondOfBytes", 115200, 11520, 1s},
                      CRunCase {"XmodemBlock", 115200, 1029, nanoseconds(89'322'916)},
                      CRunCase {"OneMiB", 115200, 1 << 20, nanoseconds(91'022'222'222)},
                      CRunCase {"Slow1200", 1200, 3, 25ms},
                      // 100 Mbaud for 10 minutes: the bit count times 10^9 would overflow 64 bits.
                      CRunCase {"LongRunAtTopSpeed", 100'000'000, 6'000'000'000LL, 600s}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(Pacer, BytesSentWhileTheLineIsBusyFollowBackToBack)
{
    CLinePacer pacer(kBaud);
    EXPECT_EQ(pacer.Reserve(10, t0), EndOfRun(t0, 10));
    // Sent at any moment before the line falls idle: they start when it does.
    EXPECT_EQ(pacer.Reserve(5, t0 + 3 * kByte), EndOfRun(t0, 15));
    EXPECT_EQ(pacer.Reserve(1, EndOfRun(t0, 15)), EndOfRun(t0, 16));
}

TEST(Pacer, BytesSentAfterTheLineFellIdleStartWhenSent)
{
    CLinePacer pacer(kBaud);
    pacer.Reserve(10, t0);
    const SimTime tLater = EndOfRun(t0, 10) + 1ns;
    EXPECT_EQ(pacer.Reserve(2, tLater), EndOfRun(tLater, 2));
    EXPECT_EQ(pacer.IdleFrom(), EndOfRun(tLater, 2));
}

TEST(Pacer, UnpacedLineDeliversAtOnce)
{
    CLinePacer pacer(0);
    EXPECT_FALSE(pacer.IsPaced());
    EXPECT_EQ(pacer.Reserve(1000, t0), t0);
    EXPECT_EQ(pacer.Reserve(1, t0 + 5ms), t0 + 5ms);
}

std::vector<SimTime> Arrivals(const std::vector<CArrivedByte>& vecBytes)
{
    std::vector<SimTime> vecTimes;
    for (const auto& b : vecBytes)
        vecTimes.push_back(b.tArrival);
    return vecTimes;
}

std::string Values(const std::vector<CArrivedByte>& vecBytes)
{
    std::string str;
    for (const auto& b : vecBytes)
        str.push_back(static_cast<char>(b.byValue));
    return str;
}

// A line whose pty has just been seen empty at tQuiet, as when the device watches it.
CPacedLine WatchedLine(SimTime tQuiet)
{
    CPacedLine line(kBaud);
    line.NoteQuiet(tQuiet);
    return line;
}

TEST(PacedLine, BytesAreHandedOutOnlyOnceTheyHaveArrived)
{
    CPacedLine line = WatchedLine(t0);
    line.Take("!DL\n", t0);
    std::vector<CArrivedByte> vecOut;
    line.HandOut(t0, vecOut);
    EXPECT_TRUE(vecOut.empty()) << "nothing has arrived at the moment it was sent";
    line.HandOut(EndOfRun(t0, 2) - 1ns, vecOut);
    EXPECT_EQ(Values(vecOut), "!");
    line.HandOut(EndOfRun(t0, 2), vecOut);
    EXPECT_EQ(Values(vecOut), "!D");
    // Handed out late, each byte still carries its own arrival.
    line.HandOut(t0 + 1s, vecOut);
    EXPECT_EQ(Values(vecOut), "!DL\n");
    EXPECT_EQ(Arrivals(vecOut), (std::vector<SimTime> {EndOfRun(t0, 1), EndOfRun(t0, 2), EndOfRun(t0, 3), EndOfRun(t0, 4)}));
    EXPECT_EQ(line.Pending(), 0u);
}

TEST(PacedLine, BytesReadWhileWatchingAnIdleLineStartWhenRead)
{
    CPacedLine line = WatchedLine(t0);
    line.Take("ab", t0);
    const SimTime tRead = t0 + 50ms;  // the line fell idle long before
    line.NoteQuiet(tRead - 1ms);
    line.Take("c", tRead);
    std::vector<CArrivedByte> vecOut;
    line.HandOut(t0 + 1s, vecOut);
    EXPECT_EQ(Arrivals(vecOut), (std::vector<SimTime> {EndOfRun(t0, 1), EndOfRun(t0, 2), EndOfRun(tRead, 1)}));
}

TEST(PacedLine, BytesWaitingWhileUnwatchedFollowTheLineBackToBack)
{
    CPacedLine line = WatchedLine(t0);
    line.Take(std::string(20, 'x'), t0);  // drained the pty
    line.NoteQuiet(t0);
    line.NoteUnwatched();  // the device sleeps without looking at the pty
    // It wakes late, long after the first bytes arrived, and finds more: they may have been
    // waiting before the line fell idle, so they do not open a gap.
    const SimTime tLateWake = EndOfRun(t0, 20) + 3ms;
    line.Take("yz", tLateWake);
    std::vector<CArrivedByte> vecOut;
    line.HandOut(tLateWake + 1s, vecOut);
    ASSERT_EQ(vecOut.size(), 22u);
    EXPECT_EQ(vecOut[20].tArrival, EndOfRun(t0, 21));
    EXPECT_EQ(vecOut[21].tArrival, EndOfRun(t0, 22));
}

TEST(PacedLine, BytesSeenSinceTheLastQuietLookCannotPredateIt)
{
    CPacedLine line = WatchedLine(t0);
    line.Take("a", t0);
    const SimTime tQuiet = t0 + 10ms;  // looked after the line fell idle and saw nothing
    line.NoteQuiet(tQuiet);
    line.NoteUnwatched();
    line.Take("b", tQuiet + 20ms);
    std::vector<CArrivedByte> vecOut;
    line.HandOut(t0 + 1s, vecOut);
    ASSERT_EQ(vecOut.size(), 2u);
    EXPECT_EQ(vecOut[1].tArrival, EndOfRun(tQuiet, 1));
}

// The device's reply is timed from the arrival of what it answers, not from when the device got
// round to it: a late device does not make the line slower, and nothing leaves early.
TEST(PacedLine, ReplyLeavesOnceTheBytesItAnswersHaveArrived)
{
    CPacedLine line = WatchedLine(t0);
    line.Take("!DL\n", t0);
    std::vector<CArrivedByte> vecOut;
    const SimTime tDeviceLate = EndOfRun(t0, 4) + 70us;
    line.HandOut(tDeviceLate, vecOut);
    ASSERT_EQ(vecOut.size(), 4u);
    for (const auto& b : vecOut)
        line.MoveDeviceTime(b.tArrival);
    const SimTime tAnswered = vecOut.back().tArrival;
    std::vector<SimTime> vecDue;
    line.ScheduleReply(2, vecDue);
    EXPECT_EQ(vecDue, (std::vector<SimTime> {EndOfRun(tAnswered, 1), EndOfRun(tAnswered, 2)}));
    // A second reply at the same moment follows the first back to back.
    line.ScheduleReply(1, vecDue);
    EXPECT_EQ(vecDue, (std::vector<SimTime> {EndOfRun(tAnswered, 3)}));
}

TEST(PacedLine, ReplyAfterTheDevicesWorkStartsWhenTheWorkEnds)
{
    CPacedLine line = WatchedLine(t0);
    const SimTime tWorkDone = line.MoveDeviceTime(t0 + 200ms);
    EXPECT_EQ(line.MoveDeviceTime(t0), tWorkDone) << "the device's clock never goes back";
    std::vector<SimTime> vecDue;
    line.ScheduleReply(3, vecDue);
    EXPECT_EQ(vecDue, (std::vector<SimTime> {EndOfRun(tWorkDone, 1), EndOfRun(tWorkDone, 2), EndOfRun(tWorkDone, 3)}));
}

TEST(PacedLine, DeviceLooksAtTheEndOfARunAndAtLeastEverySlice)
{
    CPacedLine line = WatchedLine(t0);
    EXPECT_FALSE(line.NextHandOut().has_value()) << "nothing on the line, nothing to wait for";
    line.Take("ACK", t0);
    EXPECT_EQ(line.NextHandOut(), EndOfRun(t0, 3)) << "a short run is handed out at its end";
    line.Take(std::string(1029, 'x'), t0);  // a whole XMODEM block behind it
    EXPECT_EQ(line.NextHandOut(), EndOfRun(t0, 1) + CPacedLine::kHandOutSlice);
}

TEST(PacedLine, PtyIsWatchedOnlyNearTheEndOfWhatIsOnTheLine)
{
    CPacedLine line = WatchedLine(t0);
    EXPECT_TRUE(line.ShouldWatch(t0)) << "an idle line is watched";
    line.Take(std::string(1029, 'x'), t0);
    const SimTime tIdle = EndOfRun(t0, 1029);
    EXPECT_EQ(line.WatchFrom(), tIdle - CPacedLine::kWatchMargin);
    EXPECT_FALSE(line.ShouldWatch(t0 + 1ms));
    EXPECT_TRUE(line.ShouldWatch(line.WatchFrom()));
    EXPECT_TRUE(line.ShouldWatch(tIdle + 1s));
}

TEST(PacedLine, UnpacedLineHandsOutAtOnceAndRepliesAtOnce)
{
    CPacedLine line(0);
    EXPECT_FALSE(line.IsPaced());
    line.NoteUnwatched();
    line.Take("G\n", t0);
    std::vector<CArrivedByte> vecOut;
    line.HandOut(t0, vecOut);
    EXPECT_EQ(Arrivals(vecOut), (std::vector<SimTime> {t0, t0}));
    EXPECT_TRUE(line.ShouldWatch(t0));
}

}  // namespace
