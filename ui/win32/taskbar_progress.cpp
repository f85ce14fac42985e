#include "ui/win32/taskbar_progress.h"

#include <cmath>
#include <utility>

namespace {

// The button's bar in ten-thousandths: finer than any taskbar button is wide.
constexpr unsigned long long kTotal = 10000;

}  // namespace

CTaskbarProgress::CTaskbarProgress(CreateFn fnCreate) : m_fnCreate(std::move(fnCreate)) {}

UINT CTaskbarProgress::ButtonCreatedMessage()
{
    static const UINT s_nMessage = RegisterWindowMessageA("TaskbarButtonCreated");
    return s_nMessage;
}

void CTaskbarProgress::ButtonCreated(HWND hWnd)
{
    // A restarted taskbar announces a new button: the old one's object is let go first.
    m_pButton.reset();
    m_pButton = m_fnCreate(hWnd);
    Apply();
}

void CTaskbarProgress::Show(const CIndicatorView& view)
{
    m_view = view;
    Apply();
}

void CTaskbarProgress::Apply()
{
    if (!m_pButton)
        return;
    switch (m_view.eState) {
    case IndicatorState::Hidden:
        m_pButton->SetLook(TaskbarLook::NoProgress);
        break;
    case IndicatorState::Progress:
    case IndicatorState::Error:
        m_pButton->SetLook(m_view.eState == IndicatorState::Error ? TaskbarLook::Error : TaskbarLook::Normal);
        m_pButton->SetValue(static_cast<unsigned long long>(std::llround(m_view.dProgress * kTotal)), kTotal);
        break;
    }
    // The wish for attention (bUrgent) is for the launchers on Linux; the button shows none.
}
