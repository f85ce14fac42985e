// What the taskbar button or launcher entry shows for the events of a run, as both dialogs
// feed them: each case plays a run's events and lists every view shown, in order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/run_indicator.h"

// How a failure names a view; found by GoogleTest beside the type.
void PrintTo(const CIndicatorView& view, std::ostream* pos)
{
    // Indexed by the state's underlying value, so these names must stay in the order of
    // IndicatorState's enumerators.
    const char* apszState[] = {"hidden", "progress", "error"};
    *pos << apszState[static_cast<int>(view.eState)] << ' ' << view.dProgress << (view.bUrgent ? " urgent" : "");
}

namespace {

// One kind per CRunIndicator call the test makes; Active and Inactive both go to WindowActive,
// with true and false.
enum class Ev { Start, Stop, Range, Pos, Box, Dismiss, Active, Inactive };

// nA and nB carry a range's minimum and maximum, or a position in nA alone; eOutcome matters only
// for Box.
struct CEvent {
    Ev eKind;
    int nA = 0;
    int nB = 0;
    RunOutcome eOutcome = RunOutcome::Undecided;
};

CEvent Start() { return {Ev::Start}; }
CEvent Stop() { return {Ev::Stop}; }
CEvent Range(int nMin, int nMax) { return {Ev::Range, nMin, nMax}; }
CEvent Pos(int nPos) { return {Ev::Pos, nPos}; }
CEvent Box(RunOutcome eOutcome) { return {Ev::Box, 0, 0, eOutcome}; }
CEvent Dismiss() { return {Ev::Dismiss}; }
CEvent Active() { return {Ev::Active}; }
CEvent Inactive() { return {Ev::Inactive}; }

// A value-initialized view: what SetShow hands over at once on a fresh indicator, and what the
// indicator shows between runs.
constexpr CIndicatorView kHidden {};
CIndicatorView Progress(double d, bool bUrgent = false) { return {IndicatorState::Progress, d, bUrgent}; }
// A failure always shows a whole bar, whatever position the run had reached.
CIndicatorView Failed(bool bUrgent = false) { return {IndicatorState::Error, 1.0, bUrgent}; }

struct CCase {
    const char* pszName;
    std::vector<CEvent> vecEvents;
    std::vector<CIndicatorView> vecShown;  // after the view SetShow shows at once
};

void PrintTo(const CCase& c, std::ostream* pos) { *pos << c.pszName; }

class RunIndicatorTest : public testing::TestWithParam<CCase> {};

// Each case feeds its events through the same indicator and compares the full sequence of views
// shown, so a view shown twice in a row, or one shown too early, fails the case.
TEST_P(RunIndicatorTest, ShowsWhatTheRunCallsFor)
{
    const CCase& c = GetParam();
    CRunIndicator indicator;
    std::vector<CIndicatorView> vecShown;
    // The handler records every view the indicator shows, starting with the one shown during
    // SetShow itself.
    indicator.SetShow([&](const CIndicatorView& view) { vecShown.push_back(view); });
    ASSERT_EQ(vecShown, std::vector<CIndicatorView> {kHidden});
    // Emptied so that the list holds only views caused by the case's events.
    vecShown.clear();

    for (const CEvent& ev : c.vecEvents) {
        switch (ev.eKind) {
        case Ev::Start: indicator.RunStarting(); break;
        case Ev::Stop: indicator.RunStopped(); break;
        // A fraction is the position's share of the span: after Range(1, 5), Pos(2) is expected as
        // (2 - 1) / (5 - 1) = 0.25.
        case Ev::Range: indicator.ProgressRange(ev.nA, ev.nB); break;
        case Ev::Pos: indicator.ProgressPos(ev.nA); break;
        case Ev::Box: indicator.BoxShowing(ev.eOutcome); break;
        case Ev::Dismiss: indicator.BoxDismissed(); break;
        case Ev::Active: indicator.WindowActive(true); break;
        case Ev::Inactive: indicator.WindowActive(false); break;
        }
    }
    // Because whole sequences are compared, an event that leaves the view as it was must not show
    // it again, as ResentBlockShowsOnce requires.
    EXPECT_EQ(vecShown, c.vecShown);
    // The view the indicator reports must be the last one it showed, or the hidden view when the
    // events showed nothing.
    EXPECT_EQ(indicator.View(), vecShown.empty() ? kHidden : vecShown.back());
}

// The dialog's own order of requests: PROGRAM empties the bar (position 0) before the transfer
// sets its range from 1 to the block count plus one, then each block's position as it goes out.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunIndicatorTest,
    testing::Values(
        CCase {"FullRunThenBoxDismissed",
               {Start(), Pos(0), Range(1, 5), Pos(1), Pos(2), Pos(3), Pos(4), Box(RunOutcome::Programmed), Dismiss()},
               {Progress(0.0), Progress(0.25), Progress(0.5), Progress(0.75), Progress(1.0), kHidden}},
        CCase {"ExactMultipleEndsWholeOnSuccess",
               {Start(), Range(1, 3), Pos(1), Pos(2), Box(RunOutcome::Programmed), Dismiss()},
               {Progress(0.0), Progress(0.5), Progress(1.0), kHidden}},
        CCase {"ResentBlockShowsOnce",
               {Start(), Range(1, 3), Pos(1), Pos(1), Pos(1), Pos(2)},
               {Progress(0.0), Progress(0.5)}},
        CCase {"TransferFailureShowsErrorUntilDismissed",
               {Start(), Range(1, 5), Pos(1), Pos(2), Box(RunOutcome::TransferFailed), Dismiss()},
               {Progress(0.0), Progress(0.25), Failed(), kHidden}},
        CCase {"StartFailureShowsError",
               {Start(), Pos(0), Box(RunOutcome::StartFailed), Dismiss()},
               {Failed(), kHidden}},
        CCase {"CancelHidesAndLateRequestsStayHidden",
               {Start(), Range(1, 5), Pos(1), Pos(2), Stop(), Pos(3), Pos(0)},
               {Progress(0.0), Progress(0.25), kHidden}},
        CCase {"NothingBeforeTheTransfersRange",
               {Start(), Pos(0), Pos(2)},
               {}},
        CCase {"LastRunsRangeIsForgotten",
               {Start(), Range(1, 3), Pos(2), Box(RunOutcome::Programmed), Dismiss(), Start(), Pos(0), Pos(2)},
               {Progress(0.5), Progress(1.0), kHidden}},
        CCase {"NoRunNoProgress",
               {Range(1, 3), Pos(2), Box(RunOutcome::TransferFailed), Dismiss()},
               {}},
        CCase {"PositionsOutsideTheRangeAreClamped",
               {Start(), Range(1, 3), Pos(7), Pos(-4)},
               {Progress(1.0), Progress(0.0)}},
        CCase {"BoxWhileInactiveIsUrgentUntilActivated",
               {Start(), Range(1, 3), Pos(1), Inactive(), Box(RunOutcome::Programmed), Active(), Inactive(), Dismiss()},
               {Progress(0.0), Progress(1.0, true), Progress(1.0), Progress(1.0, true), kHidden}},
        CCase {"FailureWhileInactiveIsUrgent",
               {Start(), Range(1, 3), Pos(1), Inactive(), Box(RunOutcome::TransferFailed), Dismiss(), Active()},
               {Progress(0.0), Failed(true), kHidden}},
        CCase {"InactiveWithoutBoxIsNotUrgent",
               {Start(), Range(1, 3), Pos(1), Inactive(), Pos(2), Active()},
               {Progress(0.0), Progress(0.5)}},
        CCase {"EndingTheDialogMidRunHides",
               {Start(), Range(1, 9), Pos(5), Stop()},
               {Progress(0.5), kHidden}}),
    [](const testing::TestParamInfo<CCase>& info) { return info.param.pszName; });

}  // namespace
