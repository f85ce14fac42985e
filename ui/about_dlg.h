#pragma once
// The About box: icon, version line and notice line of template IDD_ABOUTBOX, closed with OK,
// Enter, Esc or the close box. Owned by pParent (the dialog whose window menu opened it): the
// window active at that moment may not be known yet while the menu is closing.

#include "ui/template_dlg.h"

class CAboutDlg : public CTemplateDlg {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent);
};
