#include "about_dlg.h"

#include "resource.h"

CAboutDlg::CAboutDlg() : CTemplateDlg(IDD_ABOUTBOX, nullptr)
{
}
