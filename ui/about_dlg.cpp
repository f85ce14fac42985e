#include "ui/about_dlg.h"

#include "res/resource.h"

CAboutDlg::CAboutDlg() : CTemplateDlg(IDD_ABOUTBOX, nullptr)
{
}
