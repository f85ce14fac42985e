#pragma once
// The run's view (CRunIndicator) on the dialog's taskbar button. The button can be talked to only
// once the taskbar has announced it with the registered message "TaskbarButtonCreated" (again
// after the taskbar restarts); until then, and where no taskbar ever announces one, nothing is
// shown and nothing fails.
//
// Threads: the UI thread, which owns the window.

#include <functional>
#include <memory>

#include "ui/run_indicator.h"
#include "ui/win32/taskbar_button.h"

class CTaskbarProgress {
public:
    using CreateFn = std::function<std::unique_ptr<CTaskbarButton>(HWND)>;

    // fnCreate makes the button (CreateTaskbarButton; tests record instead).
    explicit CTaskbarProgress(CreateFn fnCreate = CreateTaskbarButton);

    // The message the taskbar announces a window's button with.
    static UINT ButtonCreatedMessage();
    // The taskbar has announced hWnd's button: from now on it shows the view, the current one at once.
    void ButtonCreated(HWND hWnd);
    void Show(const CIndicatorView& view);

private:
    void Apply();

    CreateFn m_fnCreate;
    std::unique_ptr<CTaskbarButton> m_pButton;
    CIndicatorView m_view;
};
