#pragma once
// Fixtures for driving the real dialog: a watcher that deals with modal windows and popups as
// they come up (message boxes, the file chooser, the About box, the window menu), and a
// scratch folder that is the working directory while a test runs.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string>

// Calls the handler with each modal window or popup that comes up (once per window), until
// the watcher goes; the handler closes or drives it.
class CModalWatcher : public QObject {
public:
    explicit CModalWatcher(std::function<void(QWidget*)> fnHandle);

private:
    void Look();

    std::function<void(QWidget*)> m_fnHandle;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_listHandled;
};

// What a message box showed.
struct CBoxSeen {
    QString strText;
    QString strCaption;
    QString strDetail;
    QMessageBox::Icon eIcon;
    int nButtons;
    bool bOkButton;
    QWidget* pParent;
    Qt::WindowModality eModality;
};

// Checks a box the dialog showed: its text, caption and icon, one OK button, owned by the dialog
// and modal to it.
void VerifyBox(const CBoxSeen& box, const QString& strText, const QString& strCaption, QMessageBox::Icon eIcon,
               const QWidget* pDlg);

// Presses OK on every message box that comes up, noting what each showed; fnBefore, when
// given, runs first, while the box is still up.
class CBoxCloser {
public:
    explicit CBoxCloser(std::function<void(QMessageBox*)> fnBefore = {});
    QList<CBoxSeen> m_listBoxes;

private:
    CModalWatcher m_watcher;
};

// How the file chooser opened.
struct CChooserSeen {
    QString strDirectory;
    QStringList listFilters;
    bool bNonNative = false;
    bool bExistingFile = false;
};

// Drives the file chooser once: notes how it opened, then picks strPick (a full path) or,
// when empty, presses Cancel.
class CChooserDriver {
public:
    explicit CChooserDriver(const QString& strPick);
    CChooserSeen m_seen;
    bool m_bShown = false;

private:
    CModalWatcher m_watcher;
};

// A fresh folder, made the working directory for the object's lifetime.
// (Not tests/support/test_files.h's CScratchDir: both are linked into the dialog's tests.)
class CScratchWorkDir {
public:
    CScratchWorkDir();
    ~CScratchWorkDir();
    QString Path() const { return m_dir.path(); }
    // Writes nSize bytes of a pattern that never starts with a poll into the folder.
    QString WriteFile(const QString& strName, qsizetype nSize, unsigned nSeed = 1) const;

private:
    QString m_strOldCwd;
    QTemporaryDir m_dir;
};

class CLoaderDlg;
class CTemplateDlg;
class QPushButton;

// The status list's lines, top to bottom.
QStringList Lines(const CLoaderDlg& dlg);
// The dialog's push button with the given ID.
QPushButton* Button(const CTemplateDlg& dlg, int nId);

// Shows the dialog and waits until it is the active window.
bool ShowActive(QWidget& dlg);

// The engine's run context is idle, with port and both files closed.
bool RunContextClosed();
