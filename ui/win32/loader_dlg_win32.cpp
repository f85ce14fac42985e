/*
 * The Win32 main dialog binds its four controls, adds an About entry to the window menu and hands
 * button clicks to CLoaderDlgCore, which decides what a click does. The worker's requests reach
 * the UI thread through a posted WM_SERVE_REQUESTS, and CLoaderDlgCore then calls back the list,
 * progress, box and file-chooser overrides here. Progress goes both to the dialog's bar and to
 * m_indicator, whose Show callback passes each view on to m_taskbar. The port combo's tooltip is
 * served through this dialog's WM_NOTIFYFORMAT and WM_NOTIFY handlers.
 */
#include "ui/win32/loader_dlg_win32.h"

#include <commctrl.h>
#include <commdlg.h>

#include "ui/win32/about_dlg_win32.h"
#include "ui/win32/details_box_win32.h"
#include "res/resource.h"

namespace {

// Wakes the UI thread to serve the worker's waiting requests.
constexpr UINT WM_SERVE_REQUESTS = WM_APP + 1;

}  // namespace

// The taskbar's message ID is obtained from a call at run time rather than from a constant, unlike
// the other entries.
BEGIN_MESSAGE_MAP(CLoaderDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_EXIT, OnExit)
    ON_BN_CLICKED(IDC_PROGRAM, OnProgram)
    ON_BN_CLICKED(IDC_CHOOSE_FILE, OnChooseFile)
    ON_BN_CLICKED(IDC_CANCEL_DL, OnCancelButton)
    ON_MESSAGE(WM_SERVE_REQUESTS, OnServeRequests)
    ON_MESSAGE(WM_NOTIFYFORMAT, OnNotifyFormat)
    ON_MESSAGE(WM_NOTIFY, OnNotify)
    ON_MESSAGE(CTaskbarProgress::ButtonCreatedMessage(), OnTaskbarButtonCreated)
END_MESSAGE_MAP()

CLoaderDlg::CLoaderDlg(CWnd* pParent) : CDialog(IDD_LOADER_DIALOG, pParent)
{
    m_hIcon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    // The lambda captures this, so it must not outlive the dialog.
    m_indicator.SetShow([this](const CIndicatorView& view) { m_taskbar.Show(view); });
}

CLoaderDlg::~CLoaderDlg()
{
    // ReleaseRun runs while the indicator still has its callback; only afterwards is the callback
    // that captures this dropped.
    ReleaseRun();
    m_indicator.SetShow({});
}

void CLoaderDlg::DoDataExchange()
{
    DDX_Control(IDC_COM_PORT, m_cbPort);
    DDX_Control(IDC_STATUS, m_lbStatus);
    DDX_Control(IDC_FIRMWARE_FILE, m_edFirmware);
    DDX_Control(IDC_PROGRESS, m_pcProgress);
}

BOOL CLoaderDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    HMENU hSysMenu = GetSystemMenu(m_hWnd, FALSE);
    char szAboutMenu[256] = {};
    LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, szAboutMenu, sizeof szAboutMenu);
    // No About entry when the menu is missing or the string resource loads empty.
    if (hSysMenu && szAboutMenu[0] != '\0') {
        AppendMenuA(hSysMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(hSysMenu, MF_STRING, IDM_ABOUTBOX, szAboutMenu);
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // Status lines are counted from zero on each dialog start.
    m_nStatusLine = 0;
    m_cbPort.SetCurSel(0);
    // The tip needs both windows, so it is created only after DoDataExchange has bound m_cbPort.
    m_tipPort.Create(m_hWnd, m_cbPort.m_hWnd);
    return TRUE;
}

void CLoaderDlg::OnSysCommand(UINT nId, LPARAM lParam)
{
    // The system uses the low four bits of a WM_SYSCOMMAND ID, so they are masked off before
    // comparing.
    if ((nId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nId, lParam);
    }
}

void CLoaderDlg::OnPaint()
{
    if (!IsIconic(m_hWnd)) {
        CDialog::OnPaint();
        return;
    }
    PAINTSTRUCT ps;
    HDC hDc = BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    // Centres the icon, rounding up: with a 160-pixel-wide client and a 32-pixel icon, x = (160 -
    // 32 + 1) / 2 = 64.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(hDc, x, y, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

HCURSOR CLoaderDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CLoaderDlg::OnExit()
{
    // The core may refuse, for example while a run is active; in that case the dialog stays open.
    if (CLoaderDlgCore::OnExit())
        EndDialog(IDOK);
}

void CLoaderDlg::EndDialog(int nResult)
{
    // PrepareToEnd returning false leaves the dialog open, whichever way the ending was asked for.
    if (PrepareToEnd())
        CDialog::EndDialog(nResult);
}

void CLoaderDlg::ShowWaitCursor(bool bShow)
{
    if (bShow)
        m_hOldCursor = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
    else
        SetCursor(m_hOldCursor);
}

std::string CLoaderDlg::GetFirmwareFileText()
{
    return m_edFirmware.GetWindowText();
}

int CLoaderDlg::GetPortSelection()
{
    return m_cbPort.GetCurSel();
}

void CLoaderDlg::WakeUiThread()
{
    // Posted, so that it is served whenever the UI thread next looks at its messages, nested
    // loops included (a box, the file chooser), as a message sent across threads would be.
    PostMessageA(m_hWnd, WM_SERVE_REQUESTS, 0, 0);
}

LRESULT CLoaderDlg::OnServeRequests(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    ServePendingRequests();
    return 0;
}

LRESULT CLoaderDlg::OnNotifyFormat(WPARAM wParam, LPARAM /*lParam*/)
{
    // lResult is filled in only when the tip answers for itself.
    LRESULT lResult = 0;
    // Every other control of this ANSI dialog talks to it in ANSI.
    return m_tipPort.OnNotifyFormat(reinterpret_cast<HWND>(wParam), lResult) ? lResult : NFR_ANSI;
}

LRESULT CLoaderDlg::OnNotify(WPARAM /*wParam*/, LPARAM lParam)
{
    // No other control of the dialog sends notifications it acts on; their result is 0.
    m_tipPort.OnNotify(reinterpret_cast<const NMHDR*>(lParam));
    // The tip reads its text from the notification structure, so the return value does not matter
    // to it.
    return 0;
}

LRESULT CLoaderDlg::OnTaskbarButtonCreated(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    m_taskbar.ButtonCreated(m_hWnd);
    return 0;
}

void CLoaderDlg::ListAddString(const std::string& strText)
{
    m_lbStatus.AddString(strText.c_str());
}

void CLoaderDlg::ListDeleteString(int nIndex)
{
    m_lbStatus.DeleteString(nIndex);  // fails harmlessly where there is no line
}

void CLoaderDlg::ListResetContent()
{
    m_lbStatus.ResetContent();
}

void CLoaderDlg::ProgressSetRange(int nMin, int nMax)
{
    // Both the dialog's bar and the indicator, and through it the taskbar, get the same range and
    // position.
    m_pcProgress.SetRange32(nMin, nMax);
    m_indicator.ProgressRange(nMin, nMax);
}

void CLoaderDlg::ProgressSetPos(int nPos)
{
    m_pcProgress.SetPos(nPos);
    m_indicator.ProgressPos(nPos);
}

void CLoaderDlg::MessageBoxModal(const std::string& strText, const std::string& strCaption, unsigned nType,
                                 const std::string& strDetail)
{
    // The indicator learns a modal box is up for the whole time ShowRunBox blocks, and is told
    // once the box has gone.
    m_indicator.BoxShowing(CDownloadRun::Decided());
    ShowRunBox(strText, strCaption, nType, strDetail);
    m_indicator.BoxDismissed();
}

void CLoaderDlg::ShowRunBox(const std::string& strText, const std::string& strCaption, unsigned nType,
                            const std::string& strDetail)
{
    // The system's reason for a failure, when there is one, goes into the box's details; where
    // the system has no box with details, it follows the message itself.
    if (!strDetail.empty() && ShowDetailsBox(m_hWnd, strText, strCaption, nType, strDetail))
        return;
    // This guarantee lets nType go to MessageBoxA unchanged.
    static_assert(BOX_ICONEXCLAMATION == MB_ICONEXCLAMATION && BOX_ICONINFORMATION == MB_ICONINFORMATION,
                  "a run's box kinds are MessageBox's icon values");
    // With text "Failed" and detail "Access denied", the box shows "Failed\n\nAccess denied".
    const std::string strShown = strDetail.empty() ? strText : strText + "\n\n" + strDetail;
    MessageBoxA(m_hWnd, strShown.c_str(), strCaption.c_str(), nType | MB_OK);
}

std::optional<std::string> CLoaderDlg::ChooseFirmwareFile(const std::string& strDir)
{
    // One filter entry, no "all files".
    char szFilter[28] = "VELK Firmware Files\0*.spb\0";
    // Starting empty means the chooser proposes no file name.
    char szFile[MAX_PATH] = {};
    OPENFILENAMEA ofn {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.hInstance = AfxGetInstanceHandle();
    ofn.lpstrFilter = szFilter;
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = sizeof szFile;
    // strDir outlives the call, so its buffer stays valid while the chooser is open.
    ofn.lpstrInitialDir = strDir.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    // Cancel and failure alike give nullopt, so the caller keeps the current file.
    if (!GetOpenFileNameA(&ofn))
        return std::nullopt;
    return std::string(szFile);
}

void CLoaderDlg::SetFirmwareFileText(const std::string& strText)
{
    m_edFirmware.SetWindowText(strText.c_str());
}
