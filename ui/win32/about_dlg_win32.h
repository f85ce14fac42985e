#pragma once
// The About box: template IDD_ABOUTBOX, closed through the dialog's own OK handling.

#include "wnd_framework.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};
