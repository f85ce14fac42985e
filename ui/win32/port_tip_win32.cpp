#include "ui/win32/port_tip_win32.h"

#include <commctrl.h>

#include "engine/port_names.h"
#include "platform/win32_text.h"

void CPortTip::Create(HWND hDlg, HWND hCombo)
{
    m_hCombo = hCombo;
    m_hTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hDlg, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (!m_hTip || !hCombo)
        return;
    // The tip asked the dialog how it takes notifications while it was being made; ask again now
    // that the dialog answers for it.
    SendMessageW(m_hTip, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(hDlg), NF_REQUERY);
    // The pointer may rest on the box's edit field as well as on its button.
    COMBOBOXINFO info {};
    info.cbSize = sizeof info;
    const HWND hEdit = GetComboBoxInfo(hCombo, &info) ? info.hwndItem : nullptr;
    for (HWND hTool : {hCombo, hEdit}) {
        if (!hTool)
            continue;
        TTTOOLINFOW tool {};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = hDlg;
        tool.uId = reinterpret_cast<UINT_PTR>(hTool);
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(m_hTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

bool CPortTip::OnNotifyFormat(HWND hFrom, LRESULT& lResult) const
{
    if (!m_hTip || hFrom != m_hTip)
        return false;
    lResult = NFR_UNICODE;
    return true;
}

std::string CPortTip::Text() const
{
    return DescribePort(static_cast<int>(SendMessageW(m_hCombo, CB_GETCURSEL, 0, 0)));
}

bool CPortTip::OnNotify(const NMHDR* pHeader)
{
    if (!m_hTip || pHeader->hwndFrom != m_hTip || pHeader->code != TTN_GETDISPINFOW)
        return false;
    // Looked up now: devices come and go while the dialog is open.
    m_strText = WideFromUtf8(Text());
    auto* pInfo = reinterpret_cast<NMTTDISPINFOW*>(const_cast<NMHDR*>(pHeader));
    pInfo->lpszText = m_strText.data();
    pInfo->hinst = nullptr;
    return true;
}
