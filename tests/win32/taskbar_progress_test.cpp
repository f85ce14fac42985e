// The run's view on the taskbar button: which calls reach the button, and when. A recorder stands
// in for the taskbar's COM object; the real one is made for a real window too, where it must do
// no harm with or without a taskbar.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/win32/taskbar_progress.h"

namespace {

class CRecordingButton : public CTaskbarButton {
public:
    explicit CRecordingButton(std::vector<std::string>& vecCalls) : m_vecCalls(vecCalls) {}
    void SetLook(TaskbarLook eLook) override
    {
        const char* apszLook[] = {"none", "normal", "error"};
        m_vecCalls.push_back(std::string("look ") + apszLook[static_cast<int>(eLook)]);
    }
    void SetValue(unsigned long long ullDone, unsigned long long ullTotal) override
    {
        m_vecCalls.push_back("value " + std::to_string(ullDone) + "/" + std::to_string(ullTotal));
    }

private:
    std::vector<std::string>& m_vecCalls;
};

using Calls = std::vector<std::string>;

// A taskbar that has announced the button (or does not, when bTaskbar is false).
struct CRecorder {
    explicit CRecorder(bool bTaskbar = true)
        : progress([this, bTaskbar](HWND hWnd) -> std::unique_ptr<CTaskbarButton> {
              vecCreatedFor.push_back(hWnd);
              if (!bTaskbar)
                  return nullptr;
              return std::make_unique<CRecordingButton>(vecCalls);
          })
    {
    }
    Calls vecCalls;
    std::vector<HWND> vecCreatedFor;
    CTaskbarProgress progress;
};

const HWND kWnd = reinterpret_cast<HWND>(0x1234);
constexpr CIndicatorView kHidden {};
const CIndicatorView kHalf {IndicatorState::Progress, 0.5, false};
const CIndicatorView kFailed {IndicatorState::Error, 1.0, false};

TEST(TaskbarProgressTest, ViewsBecomeButtonCalls)
{
    struct CCase {
        CIndicatorView view;
        Calls vecCalls;
    };
    const CCase aCases[] = {
        {kHidden, {"look none"}},
        {{IndicatorState::Progress, 0.0, false}, {"look normal", "value 0/10000"}},
        {kHalf, {"look normal", "value 5000/10000"}},
        {{IndicatorState::Progress, 1.0 / 3.0, true}, {"look normal", "value 3333/10000"}},
        {{IndicatorState::Progress, 1.0, false}, {"look normal", "value 10000/10000"}},
        {kFailed, {"look error", "value 10000/10000"}},
    };
    for (const CCase& c : aCases) {
        CRecorder rec;
        rec.progress.ButtonCreated(kWnd);
        rec.vecCalls.clear();
        rec.progress.Show(c.view);
        EXPECT_EQ(rec.vecCalls, c.vecCalls) << "state " << static_cast<int>(c.view.eState) << " " << c.view.dProgress;
    }
}

TEST(TaskbarProgressTest, NothingUntilTheTaskbarAnnouncesTheButton)
{
    CRecorder rec;
    rec.progress.Show(kHalf);
    rec.progress.Show(kFailed);
    EXPECT_TRUE(rec.vecCreatedFor.empty());
    EXPECT_TRUE(rec.vecCalls.empty());

    // Announced: the view of the moment shows at once, on that window's button.
    rec.progress.ButtonCreated(kWnd);
    EXPECT_EQ(rec.vecCreatedFor, std::vector<HWND> {kWnd});
    EXPECT_EQ(rec.vecCalls, (Calls {"look error", "value 10000/10000"}));

    // A restarted taskbar announces it again: a new button, shown the same.
    rec.vecCalls.clear();
    rec.progress.Show(kHalf);
    rec.progress.ButtonCreated(kWnd);
    EXPECT_EQ(rec.vecCreatedFor.size(), 2u);
    EXPECT_EQ(rec.vecCalls, (Calls {"look normal", "value 5000/10000", "look normal", "value 5000/10000"}));
}

TEST(TaskbarProgressTest, NoTaskbarNoCalls)
{
    CRecorder rec(false);
    rec.progress.ButtonCreated(kWnd);
    rec.progress.Show(kHalf);
    rec.progress.Show(kHidden);
    EXPECT_EQ(rec.vecCreatedFor.size(), 1u);
    EXPECT_TRUE(rec.vecCalls.empty());
}

TEST(TaskbarProgressTest, TheMessageIsTheTaskbarsRegisteredOne)
{
    const UINT nMessage = CTaskbarProgress::ButtonCreatedMessage();
    EXPECT_GE(nMessage, 0xC000u) << "a registered message";
    EXPECT_EQ(nMessage, RegisterWindowMessageA("TaskbarButtonCreated"));
}

// The real taskbar object on a real window, shown a whole run: whether or not this system has a
// taskbar to talk to, nothing fails and the window stays.
TEST(TaskbarProgressTest, RealTaskbarTakesARun)
{
    HWND hWnd = CreateWindowExA(0, "STATIC", "taskbar test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hWnd, nullptr);
    // Said, not checked: whether this system has a taskbar object at all.
    std::printf("taskbar object for a window: %s\n", CreateTaskbarButton(hWnd) ? "made" : "none (no taskbar)");
    {
        CTaskbarProgress progress;
        progress.ButtonCreated(hWnd);
        for (const CIndicatorView& view : {CIndicatorView {IndicatorState::Progress, 0.0, false}, kHalf, kFailed, kHidden})
            progress.Show(view);
    }
    EXPECT_TRUE(IsWindow(hWnd));
    DestroyWindow(hWnd);
}

}  // namespace
