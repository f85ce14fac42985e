#pragma once
// The dialog's button on the Windows taskbar, as far as the loader uses it: a progress bar in one
// of three looks. The COM calls behind it are all in taskbar_button_win32.cpp; tests put a
// recorder in its place.
//
// Threads: the UI thread, which owns the window.

#include <windows.h>

#include <memory>

enum class TaskbarLook : unsigned char { NoProgress, Normal, Error };

class CTaskbarButton {
public:
    virtual ~CTaskbarButton() = default;
    virtual void SetLook(TaskbarLook eLook) = 0;
    virtual void SetValue(unsigned long long ullDone, unsigned long long ullTotal) = 0;
};

// The taskbar's button of hWnd; null where there is no taskbar to talk to (the system has none,
// or is older than Windows 7). Call it once the taskbar has announced the button.
std::unique_ptr<CTaskbarButton> CreateTaskbarButton(HWND hWnd);
