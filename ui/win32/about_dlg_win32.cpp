/*
 * Gives the About box its template, IDD_ABOUTBOX, with no owner window.
 */
#include "ui/win32/about_dlg_win32.h"

#include "res/resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr)
{
}
