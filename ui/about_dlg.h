#pragma once
// The About box: icon, version line and notice line of template IDD_ABOUTBOX, closed with OK,
// Enter, Esc or the close box.

#include "ui/template_dlg.h"

class CAboutDlg : public CTemplateDlg {
    Q_OBJECT
public:
    CAboutDlg();
};
