/*
 * Implements the small application and dialog layer: each constructed application object registers
 * itself as the global one, and modal dialogs run through DialogBoxParamA with the CDialog pointer
 * as the init parameter. DialogProc stores that pointer in the window's DWLP_USER slot and routes
 * each later message through Dispatch, which searches the message maps from the derived class down
 * to CDialog. On WM_INITDIALOG the dialog-init resource fills list and combo boxes, static texts
 * are widened, and DoDataExchange binds controls, in that order. A handler asks for default
 * processing by setting m_bDefault, which the map entry reads back and clears through TakeDefault.
 */
#include "ui/win32/wnd_framework.h"

#include <commctrl.h>

#include <cstring>

namespace {

// Set by every CWinApp constructor, so the last one constructed wins. A destructor clears it only
// if it still points at that object.
CWinApp* g_pApp = nullptr;

// Resource type of a dialog's initialisation data, and the messages it names: the 16-bit
// numbers of "add a string" to a list box or a combo box, kept from older tools.
constexpr WORD kRtDlgInit = 240;
constexpr WORD kLbAddString16 = 0x0401;
constexpr WORD kCbAddString16 = 0x0403;

}  // namespace

std::string CWnd::GetWindowText() const
{
    // The buffer holds the reported length plus a terminating NUL. It is then cut to the count
    // actually copied, so a failed or zero-length copy yields an empty string.
    const int nLen = ::GetWindowTextLengthA(m_hWnd);
    std::string strText(static_cast<std::size_t>(nLen) + 1, '\0');
    const int nCopied = ::GetWindowTextA(m_hWnd, strText.data(), nLen + 1);
    strText.resize(static_cast<std::size_t>(nCopied > 0 ? nCopied : 0));
    return strText;
}

void CProgressCtrl::SetRange32(int nLower, int nUpper)
{
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), static_cast<LPARAM>(nUpper));
}

int CProgressCtrl::SetPos(int nPos)
{
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos)));
}

CWinApp::CWinApp()
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle()
{
    // Falls back to the executable's own module handle when there is no application object or
    // WinMain has not yet stored the instance.
    return g_pApp && g_pApp->m_hInstance ? g_pApp->m_hInstance : ::GetModuleHandleA(nullptr);
}

CDialog::CDialog(UINT nIdTemplate, CWnd* pParentWnd) : m_nIdTemplate(nIdTemplate), m_pParentWnd(pParentWnd)
{
}

const CMessageMap* CDialog::GetThisMessageMap()
{
    using ThisClass = CDialog;
    // Built by hand, without a terminating entry and with a null base map, so Dispatch's walk ends
    // at CDialog. ThisClass is used inside the ON_COMMAND entries.
    static const CMessageMapEntry s_aEntries[] = {
        ON_COMMAND(IDOK, OnOK)
        ON_COMMAND(IDCANCEL, OnCancel)
    };
    static const CMessageMap s_map = {nullptr, s_aEntries, std::size(s_aEntries)};
    return &s_map;
}

const CMessageMap* CDialog::GetMessageMap() const
{
    return GetThisMessageMap();
}

INT_PTR CDialog::DoModal()
{
    // Without a parent the dialog is owned by the main window, as a box of the program should be.
    HWND hOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // The comparison with this keeps the main window, when it is itself this dialog, from being
    // made its own owner.
    if (!hOwner && AfxGetApp() && AfxGetApp()->m_pMainWnd && AfxGetApp()->m_pMainWnd != this)
        hOwner = AfxGetApp()->m_pMainWnd->m_hWnd;
    const INT_PTR nResult = ::DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_nIdTemplate), hOwner,
                                              &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return nResult;
}

void CDialog::EndDialog(int nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

bool CDialog::TakeDefault()
{
    // Reading and clearing together means a Default() call affects only the message whose handler
    // made it.
    const bool bDefault = m_bDefault;
    m_bDefault = false;
    return bDefault;
}

BOOL CDialog::OnInitDialog()
{
    // These steps need m_hWnd, which DialogProc sets before calling here. Returning TRUE lets the
    // dialog manager give focus to the first tab-stop control.
    ExecuteDlgInit();
    FitStaticTexts();
    DoDataExchange();
    return TRUE;
}

void CDialog::FitStaticTexts()
{
    // The templates were laid out for a narrower font than some systems give "MS Sans Serif":
    // a text that does not fit its width would wrap out of sight, so its control grows to the
    // right instead. Controls whose text fits keep the template's size.
    HDC hDc = ::GetDC(m_hWnd);
    // Only direct children are visited; controls nested inside child windows are not measured.
    for (HWND hChild = ::GetWindow(m_hWnd, GW_CHILD); hChild; hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
        char szClass[16] = {};
        ::GetClassNameA(hChild, szClass, sizeof szClass);
        const DWORD dwStyle = static_cast<DWORD>(::GetWindowLongA(hChild, GWL_STYLE));
        const DWORD dwType = dwStyle & SS_TYPEMASK;
        // Only left-aligned text statics are widened, since a centred or right-aligned text would
        // shift if its control grew to the right.
        if (lstrcmpiA(szClass, "Static") != 0 || (dwType != SS_LEFT && dwType != SS_LEFTNOWORDWRAP))
            continue;
        CWnd wndChild;
        wndChild.m_hWnd = hChild;
        const std::string strText = wndChild.GetWindowText();
        if (strText.empty())
            continue;
        // WM_GETFONT gives null when the control draws with the system font, hence the SYSTEM_FONT
        // fallback.
        const auto hFont = reinterpret_cast<HGDIOBJ>(wndChild.SendMessage(WM_GETFONT));
        const HGDIOBJ hOld = ::SelectObject(hDc, hFont ? hFont : ::GetStockObject(SYSTEM_FONT));
        RECT rcText {};
        ::DrawTextA(hDc, strText.c_str(), -1, &rcText,
                    DT_CALCRECT | DT_SINGLELINE | ((dwStyle & SS_NOPREFIX) ? DT_NOPREFIX : 0));
        ::SelectObject(hDc, hOld);
        RECT rc {};
        ::GetWindowRect(hChild, &rc);
        // With DT_CALCRECT on a zeroed rectangle, rcText.right is the text width. For example,
        // text measuring 130 in a control 120 wide grows to 130 while the height stays the same.
        if (rcText.right > rc.right - rc.left)
            ::SetWindowPos(hChild, nullptr, 0, 0, rcText.right, rc.bottom - rc.top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ReleaseDC(m_hWnd, hDc);
}

void CDialog::DDX_Control(int nIdc, CWnd& rControl)
{
    rControl.m_hWnd = ::GetDlgItem(m_hWnd, nIdc);
}

void CDialog::ExecuteDlgInit()
{
    HINSTANCE hInstance = AfxGetInstanceHandle();
    HRSRC hResource = ::FindResourceA(hInstance, MAKEINTRESOURCEA(m_nIdTemplate), MAKEINTRESOURCEA(kRtDlgInit));
    if (!hResource)
        return;
    const DWORD dwSize = ::SizeofResource(hInstance, hResource);
    HGLOBAL hData = ::LoadResource(hInstance, hResource);
    const auto* pData = static_cast<const BYTE*>(hData ? ::LockResource(hData) : nullptr);
    if (!pData)
        return;
    // Entries, packed without alignment: control ID (WORD), message (WORD), length (DWORD),
    // then that many bytes of text with its NUL; a zero control ID ends the list.
    std::size_t nOffset = 0;
    // Two bytes must remain to read the ID; the full 8-byte header is checked only after the ID
    // shows the list has not ended. For example, ID 1000, message 0x0401 and length 6 ("Hello"
    // plus NUL) take 14 bytes, so the next entry starts at offset 14.
    while (nOffset + 2 <= dwSize) {
        WORD wId = 0;
        std::memcpy(&wId, pData + nOffset, sizeof wId);
        if (wId == 0 || nOffset + 8 > dwSize)
            break;
        WORD wMessage = 0;
        DWORD dwLen = 0;
        std::memcpy(&wMessage, pData + nOffset + 2, sizeof wMessage);
        std::memcpy(&dwLen, pData + nOffset + 4, sizeof dwLen);
        nOffset += 8;
        // The check against the remaining bytes cannot underflow, because nOffset + 8 <= dwSize
        // held before nOffset advanced.
        if (dwLen > dwSize - nOffset)
            break;
        // strnlen stops at the first NUL or at dwLen, so a text without its NUL still ends inside
        // its own entry.
        const std::string strText(reinterpret_cast<const char*>(pData + nOffset), strnlen(reinterpret_cast<const char*>(pData + nOffset), dwLen));
        nOffset += dwLen;
        UINT nMessage = wMessage;
        if (wMessage == kLbAddString16)
            nMessage = LB_ADDSTRING;
        else if (wMessage == kCbAddString16)
            nMessage = CB_ADDSTRING;
        ::SendDlgItemMessageA(m_hWnd, wId, nMessage, 0, reinterpret_cast<LPARAM>(strText.c_str()));
    }
}

bool CDialog::Dispatch(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& lResult)
{
    // The first matching entry wins, so a derived class's entry overrides a base entry for the
    // same message.
    for (const CMessageMap* pMap = GetMessageMap(); pMap; pMap = pMap->pBaseMap) {
        for (std::size_t i = 0; i < pMap->nEntries; ++i) {
            const CMessageMapEntry& entry = pMap->pEntries[i];
            if (entry.nMessage != nMessage)
                continue;
            // For WM_COMMAND, both the control ID and the notification code must match; any other
            // message matches on its number alone.
            if (nMessage == WM_COMMAND && (entry.nId != LOWORD(wParam) || entry.nCode != HIWORD(wParam)))
                continue;
            return entry.pfnCall(this, wParam, lParam, lResult);
        }
    }
    return false;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    // WM_INITDIALOG carries the pointer passed to DialogBoxParamA. Messages that arrive before it
    // find DWLP_USER still zero and return FALSE below.
    if (nMessage == WM_INITDIALOG) {
        auto* pDlg = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        pDlg->m_hWnd = hWnd;
        return pDlg->OnInitDialog();
    }
    auto* pDlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hWnd, DWLP_USER));
    if (!pDlg)
        return FALSE;
    LRESULT lResult = 0;
    // FALSE leaves the message to the dialog manager's default processing.
    if (!pDlg->Dispatch(nMessage, wParam, lParam, lResult))
        return FALSE;
    // These answer through the procedure's own result; everything else through DWLP_MSGRESULT.
    switch (nMessage) {
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_INITDIALOG:
        return static_cast<INT_PTR>(lResult);
    default:
        ::SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, lResult);
        return TRUE;
    }
}
