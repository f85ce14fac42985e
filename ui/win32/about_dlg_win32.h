#pragma once
// The About box: template IDD_ABOUTBOX, closed through the dialog's own OK handling.

#include "ui/win32/wnd_framework.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};
