// A run of tarnwick-flash on the station's clock, against a line that nobody answers (a
// pseudo-terminal whose other end stays silent): the hint of what to check comes once the polls
// have gone unanswered for 5 s of the clock's time, once, and a stop still ends the run. Time is
// the test's clock's: the run takes a fraction of a second, whatever the hint waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/flash_run.h"
#include "station/board/board_result.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every look at the time moves it on by one step, so that the run's serves make the time pass;
// a stop is asked with Stop.
class CSteppingClock : public CStationClock {
public:
    static constexpr std::chrono::milliseconds kStep {250};

    Clock::time_point Now() override { return m_t += kStep; }
    void Sleep(std::chrono::milliseconds d) override { m_t += d; }
    int StopExit() override { return m_nStopExit; }
    std::string UtcText() override { return "2026-12-16T08:00:00.000Z"; }

    Clock::time_point Peek() const { return m_t; }
    void Stop(int nExit) { m_nStopExit = nExit; }

private:
    Clock::time_point m_t {};
    int m_nStopExit = 0;
};

// The run's events, each with the clock's time when it came; the hint asks for Ctrl+C.
class CTimedEvents : public CStationEvents {
public:
    explicit CTimedEvents(CSteppingClock& clock) : m_clock(clock) {}
    void OnEvent(const nlohmann::ordered_json& event) override
    {
        vecEvents.push_back({m_clock.Peek(), event});
        if (event.at("type") == "note" && event.at("text").get<std::string>().rfind("no answer from ", 0) == 0)
            m_clock.Stop(130);
    }

    struct CTimedEvent {
        Clock::time_point t;
        nlohmann::ordered_json event;
    };
    std::vector<CTimedEvent> vecEvents;

private:
    CSteppingClock& m_clock;
};

TEST(FlashRunClock, UnansweredPollsHintOnceAfterFiveSecondsOfTheStationsClock)
{
    CScratchDir dir("flash-run-");
    std::string strBoot;
    std::string strFirmware;
    WriteTestImages(dir.Path(), 36, strBoot, strFirmware);
    CPtyPair pty;
    CFlashOptions options;
    options.strDevicePath = pty.SlavePath();
    options.strBootloader = (dir.Path() / "kestrobin.sdb").string();
    options.strFirmware = (dir.Path() / "fw.spb").string();

    CSteppingClock clock;
    CTimedEvents events(clock);
    CFlashRun run(options, options.strFirmware, events, clock);
    CBoardResult result;
    run.Run(result);

    std::optional<Clock::time_point> tPolling;
    std::vector<CTimedEvents::CTimedEvent> vecHints;
    for (const auto& timed : events.vecEvents) {
        const auto& event = timed.event;
        if (event.at("type") == "status" && event.value("in_progress", false) && event.value("phase", "") == "poll")
            tPolling = timed.t;
        if (event.at("type") == "note")
            vecHints.push_back(timed);
    }
    ASSERT_TRUE(tPolling) << "the run got to its polls";
    ASSERT_EQ(vecHints.size(), 1u) << "the hint, once (and no other note: the device is named by its path)";
    // Not before 5 s of the clock's time, and at the first look at or past it: the machine's
    // clock, a fraction of a second here, would not have given it at all.
    EXPECT_GE(vecHints[0].t - *tPolling, 5s);
    EXPECT_LT(vecHints[0].t - *tPolling, 5s + CSteppingClock::kStep);
    EXPECT_EQ(vecHints[0].event.at("text"), "no answer from " + pty.SlavePath() +
                                   " for 5 s: check that the device is attached and powered, and that this is its "
                                   "port (tarnwick-flash --list-ports); Ctrl-C or --timeout SECONDS stops the run");

    EXPECT_EQ(result.nExit, 130) << result.strText;
    EXPECT_EQ(result.strText, "Cancelled");
}

}  // namespace
