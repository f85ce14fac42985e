#include "ui/win32/loader_app_win32.h"

#include <commctrl.h>

#include "ui/win32/loader_dlg_win32.h"

CLoaderApp theApp;

BOOL CLoaderApp::InitInstance()
{
    // The dialog's progress bar is a common control: its window class must be registered first.
    // (Dialog controls have the three-dimensional look by themselves.)
    INITCOMMONCONTROLSEX icc {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    CLoaderDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog has ended: no message loop of our own, the program ends.
    return FALSE;
}
