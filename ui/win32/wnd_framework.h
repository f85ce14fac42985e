#pragma once
// Our own small application and dialog layer over the raw Win32 API, just large enough for the
// loader: an application object that WinMain runs, modal dialogs built from dialog templates with
// their dialog-init data, control wrappers, and message maps (tables from a message, or a command
// and its control, to a member function, searched from the derived class to its bases).

#include <windows.h>

#include <cstddef>
#include <iterator>
#include <string>

class CWnd {
public:
    LRESULT SendMessage(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageA(m_hWnd, nMessage, wParam, lParam);
    }
    std::string GetWindowText() const;

    HWND m_hWnd = nullptr;
};

class CComboBox : public CWnd {
public:
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
};

class CListBox : public CWnd {
public:
    int AddString(const char* pszText)
    {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszText)));
    }
    int DeleteString(int nIndex) { return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(nIndex))); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
};

class CEdit : public CWnd {
public:
    void SetWindowText(const char* pszText) { ::SetWindowTextA(m_hWnd, pszText); }
};

class CProgressCtrl : public CWnd {
public:
    // The whole int range (PBM_SETRANGE32), so that large images still show true progress.
    void SetRange32(int nLower, int nUpper);
    int SetPos(int nPos);
};

class CDialog;

// One entry of a message map: the message (for WM_COMMAND also the notification code and the
// control ID) and the call of the handler. The call reports whether the message was handled and
// sets the result; a handler that asks for the default processing leaves it unhandled.
struct CMessageMapEntry {
    UINT nMessage;
    UINT nCode;
    UINT nId;
    bool (*pfnCall)(CDialog* pDlg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
};

struct CMessageMap {
    const CMessageMap* pBaseMap;
    const CMessageMapEntry* pEntries;
    std::size_t nEntries;
};

// In the class: the map's declaration. In the source: the table, between BEGIN_MESSAGE_MAP and
// END_MESSAGE_MAP, one entry macro per handled message.
#define DECLARE_MESSAGE_MAP()                          \
public:                                                \
    static const CMessageMap* GetThisMessageMap();     \
                                                       \
protected:                                             \
    const CMessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const CMessageMap* theClass::GetThisMessageMap()    \
    {                                                   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const CMessageMapEntry s_aEntries[] = {

#define END_MESSAGE_MAP()                                                                         \
        {0, 0, 0, nullptr}};                                                                      \
        static const CMessageMap s_map = {TheBaseClass::GetThisMessageMap(), s_aEntries,         \
                                          std::size(s_aEntries) - 1};                             \
        return &s_map;                                                                            \
    }

// A command: BN_CLICKED of a button, or a menu or accelerator command (code 0 as well).
#define ON_BN_CLICKED(nIdCtrl, memberFn)                                                      \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(nIdCtrl),                                     \
     [](CDialog* pDlg, WPARAM, LPARAM, LRESULT& lResult) {                                    \
         static_cast<ThisClass*>(pDlg)->memberFn();                                           \
         lResult = 0;                                                                         \
         return !pDlg->TakeDefault();                                                         \
     }},
#define ON_COMMAND(nId, memberFn) ON_BN_CLICKED(nId, memberFn)

#define ON_WM_SYSCOMMAND()                                                                    \
    {WM_SYSCOMMAND, 0, 0, [](CDialog* pDlg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) { \
         static_cast<ThisClass*>(pDlg)->OnSysCommand(static_cast<UINT>(wParam), lParam);      \
         lResult = 0;                                                                         \
         return !pDlg->TakeDefault();                                                         \
     }},

#define ON_WM_PAINT()                                                       \
    {WM_PAINT, 0, 0, [](CDialog* pDlg, WPARAM, LPARAM, LRESULT& lResult) {  \
         static_cast<ThisClass*>(pDlg)->OnPaint();                          \
         lResult = 0;                                                       \
         return !pDlg->TakeDefault();                                       \
     }},

#define ON_WM_QUERYDRAGICON()                                                       \
    {WM_QUERYDRAGICON, 0, 0, [](CDialog* pDlg, WPARAM, LPARAM, LRESULT& lResult) {  \
         lResult = reinterpret_cast<LRESULT>(static_cast<ThisClass*>(pDlg)->OnQueryDragIcon()); \
         return lResult != 0;                                                       \
     }},

// A message of our own, handled as LRESULT memberFn(WPARAM, LPARAM).
#define ON_MESSAGE(nMessage, memberFn)                                                         \
    {static_cast<UINT>(nMessage), 0, 0,                                                        \
     [](CDialog* pDlg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {                       \
         lResult = static_cast<ThisClass*>(pDlg)->memberFn(wParam, lParam);                   \
         return true;                                                                          \
     }},

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs the program; FALSE ends it at once.
    virtual BOOL InitInstance() = 0;

    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;
};

// The one application object, constructed before WinMain runs.
CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIdTemplate, CWnd* pParentWnd = nullptr);
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Shows the dialog modally; the value EndDialog was given, or -1 when it could not be shown.
    INT_PTR DoModal();
    // Ends the modal dialog with nResult once its current message has been handled.
    virtual void EndDialog(int nResult);

    // For the message-map entries: whether the handler just run asked for the default processing.
    bool TakeDefault();

    static const CMessageMap* GetThisMessageMap();

protected:
    virtual const CMessageMap* GetMessageMap() const;
    // Fills the controls from the dialog-init data, widens static texts that do not fit their
    // template width in the font actually used, then binds the controls.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange() {}
    void DDX_Control(int nIdc, CWnd& rControl);

    // The framework's handling of IDOK and IDCANCEL (Enter, Esc, the close box): end the dialog.
    void OnOK() { EndDialog(IDOK); }
    void OnCancel() { EndDialog(IDCANCEL); }
    void OnSysCommand(UINT /*nId*/, LPARAM /*lParam*/) { Default(); }
    void OnPaint() { Default(); }
    // Leaves the current message to the system's default processing.
    void Default() { m_bDefault = true; }

    UINT m_nIdTemplate;
    CWnd* m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    bool Dispatch(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    void ExecuteDlgInit();
    void FitStaticTexts();

    bool m_bDefault = false;
};
