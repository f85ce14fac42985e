#pragma once
// The COM Port box's tip on Win32: what the chosen COMn is on this computer (DescribePort), looked
// up each time the tip is about to show, so that an adapter plugged in or out since shows as it
// is now. The tip is a common-controls tooltip over the box and its edit field; it asks the
// dialog for its text (TTN_GETDISPINFOW), which passes the notification on here. UI thread only.

#include <windows.h>

#include <string>

class CPortTip {
public:
    CPortTip() = default;
    CPortTip(const CPortTip&) = delete;
    CPortTip& operator=(const CPortTip&) = delete;

    // Puts the tip over hCombo, a box of hDlg whose selection is COM1..COM9 by index.
    void Create(HWND hDlg, HWND hCombo);
    // WM_NOTIFYFORMAT of the dialog: the tip's notifications come in wide characters, whatever
    // code page the program runs in. False for another window's question.
    bool OnNotifyFormat(HWND hFrom, LRESULT& lResult) const;
    // WM_NOTIFY of the dialog: true when it was the tip asking for its text, which it then has.
    bool OnNotify(const NMHDR* pHeader);

    // The text the tip shows now, in UTF-8.
    std::string Text() const;

private:
    HWND m_hTip = nullptr;
    HWND m_hCombo = nullptr;
    std::wstring m_strText;  // the shown text, kept until the tip asks again
};
