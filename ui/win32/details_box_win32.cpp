#include "ui/win32/details_box_win32.h"

#include <commctrl.h>

#include "platform/win32_text.h"

namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only common controls 6 (loaded through the application manifest) has the task dialog; it is
// looked up rather than imported, so that the program still starts where it is missing.
TaskDialogIndirectFn FindTaskDialog()
{
    HMODULE hComctl = GetModuleHandleA("comctl32.dll");
    if (!hComctl)
        hComctl = LoadLibraryA("comctl32.dll");
    if (!hComctl)
        return nullptr;
    return reinterpret_cast<TaskDialogIndirectFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(hComctl, "TaskDialogIndirect")));
}

}  // namespace

bool ShowDetailsBox(HWND hOwner, const std::string& strText, const std::string& strCaption, unsigned nType,
                    const std::string& strDetail)
{
    const TaskDialogIndirectFn pfnTaskDialogIndirect = FindTaskDialog();
    if (!pfnTaskDialogIndirect)
        return false;

    // The task dialog takes wide strings; ours are in the process's code page.
    const std::wstring strWideText = WideFromAnsi(strText);
    const std::wstring strWideCaption = WideFromAnsi(strCaption);
    const std::wstring strWideDetail = WideFromAnsi(strDetail);
    TASKDIALOGCONFIG config {};
    config.cbSize = sizeof config;
    config.hwndParent = hOwner;
    // Esc and the close box end it as they end a message box with its single OK.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = strWideCaption.c_str();
    config.pszMainIcon = (nType & MB_ICONMASK) == MB_ICONINFORMATION ? TD_INFORMATION_ICON : TD_WARNING_ICON;
    config.pszContent = strWideText.c_str();
    config.pszExpandedInformation = strWideDetail.c_str();
    config.pszCollapsedControlText = L"Show Details...";
    config.pszExpandedControlText = L"Hide Details...";
    int nButton = 0;
    return SUCCEEDED(pfnTaskDialogIndirect(&config, &nButton, nullptr, nullptr));
}
