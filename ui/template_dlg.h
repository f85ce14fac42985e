#pragma once
// A dialog built from one of the templates in res/: its controls are created where the
// template puts them, in dialog units converted with the dialog font's metrics, so the layout
// scales with the font. It also behaves like a dialog of the platform the loader comes from:
// a window menu (reached with the right mouse button or Alt+Space, since the window manager's
// own menu cannot be extended), Enter presses the focused push button or else ends the dialog
// with IDOK, Esc and the close box end it with IDCANCEL.

#include <QDialog>
#include <QHash>
#include <QMenu>

#include "res/dialog_templates.h"

// Commands of the window menu's standard entries.
enum : unsigned { SYSCMD_MINIMIZE = 0xF020, SYSCMD_CLOSE = 0xF060 };

class CTemplateDlg : public QDialog {
    Q_OBJECT
public:
    CTemplateDlg(unsigned nIdTemplate, QWidget* pParent);

    // Shows the dialog modally; returns QDialog::Accepted (IDOK) or Rejected.
    int DoModal();
    // The control with ID nId (the first one, for IDC_STATIC); null when there is none.
    QWidget* GetDlgItem(int nId) const;
    // Converts a rectangle in dialog units to pixels, with the metrics of this dialog's font.
    QRect MapDialogRect(const QRect& rcUnits) const;
    // The window menu; dialogs may append entries of their own in OnInitDialog.
    QMenu* GetSystemMenu() { return &m_menuSystem; }

    void setVisible(bool bVisible) override;

protected:
    // Binds the member pointers to their controls; runs once, after the controls exist.
    virtual void DoDataExchange() {}
    // Connects the controls' notifications to handlers; runs after DoDataExchange.
    virtual void BindMessageMap() {}
    // Runs once before the dialog first shows; true puts the focus on the first tab stop.
    virtual bool OnInitDialog() { return true; }
    // A command from the window menu.
    virtual void OnSysCommand(unsigned nId);

    template <class T>
    void DDX_Control(int nId, T*& pControl)
    {
        pControl = qobject_cast<T*>(GetDlgItem(nId));
        Q_ASSERT(pControl);
    }

    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void CreateFromTemplate();
    QWidget* CreateItem(const CDlgItemTemplate& item);
    void ShowSystemMenu(const QPoint& ptGlobal);

    const CDlgTemplate& m_template;
    QList<QPair<int, QWidget*>> m_listItems;  // in template order
    QMenu m_menuSystem;
    bool m_bCreated = false;
};
