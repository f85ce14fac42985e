/*
 * Implements the UI test fixtures. A timer-driven watcher polls the application for its active
 * popup or modal window and hands each new one to a handler once; the box closer and the chooser
 * driver each own such a watcher, whose handler records what the window showed and then closes it.
 * The scratch folder swaps the working directory for a temporary one and back, and the remaining
 * functions read the dialog's state or wait on it.
 */
#include "tests/ui/ui_fixture.h"

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "engine/download.h"
#include "engine/download_context.h"
#include "ui/loader_dlg.h"

CModalWatcher::CModalWatcher(std::function<void(QWidget*)> fnHandle) : m_fnHandle(std::move(fnHandle))
{
    connect(&m_timer, &QTimer::timeout, this, &CModalWatcher::Look);
    // Polling every 20 ms through the event loop lets the watcher act while a modal window's own
    // loop is running.
    m_timer.start(20);
}

void CModalWatcher::Look()
{
    // A popup is looked for first, so a menu opened over a modal window is the one handed over.
    QWidget* pWindow = QApplication::activePopupWidget();
    if (!pWindow)
        pWindow = QApplication::activeModalWidget();
    // Windows already handed over, or not yet visible, are left alone until the next tick.
    if (!pWindow || !pWindow->isVisible() || m_listHandled.contains(pWindow))
        return;
    // Recorded before the handler runs, so each window is handled only once.
    m_listHandled.append(pWindow);
    m_fnHandle(pWindow);
}

CBoxCloser::CBoxCloser(std::function<void(QMessageBox*)> fnBefore)
    : m_watcher([this, fnBefore](QWidget* pWindow) {
          auto* pBox = qobject_cast<QMessageBox*>(pWindow);
          // Modal windows other than message boxes are left open, though the watcher has already
          // marked them handled.
          if (!pBox)
              return;
          if (fnBefore)
              fnBefore(pBox);
          // The box's answer buttons; the one that shows the details answers nothing.
          int nButtons = 0;
          for (QAbstractButton* pButton : pBox->buttons())
              nButtons += pBox->buttonRole(pButton) != QMessageBox::ActionRole;
          m_listBoxes.append({pBox->text(), pBox->windowTitle(), pBox->detailedText(), pBox->icon(), nButtons,
                              pBox->button(QMessageBox::Ok) != nullptr, pBox->parentWidget(), pBox->windowModality()});
          // Pressing OK rather than rejecting, whenever the box has one, lets the dialog's code
          // see the box accepted.
          if (QAbstractButton* pOk = pBox->button(QMessageBox::Ok))
              pOk->click();
          else
              pBox->reject();
      })
{
}

CChooserDriver::CChooserDriver(const QString& strPick)
    : m_watcher([this, strPick](QWidget* pWindow) {
          auto* pChooser = qobject_cast<QFileDialog*>(pWindow);
          if (!pChooser)
              return;
          // Canonical, so the folder compares equal to a test's own path even through symbolic
          // links or dot segments.
          m_seen.strDirectory = QDir(pChooser->directory()).canonicalPath();
          m_seen.listFilters = pChooser->nameFilters();
          m_seen.bNonNative = pChooser->testOption(QFileDialog::DontUseNativeDialog);
          m_seen.bExistingFile = pChooser->fileMode() == QFileDialog::ExistingFile;
          m_bShown = true;
          if (strPick.isEmpty()) {
              pChooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
          } else {
              // Types the pick into the chooser's file-name edit and presses Return, as a user
              // would.
              auto* pName = pChooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
              pName->setText(strPick);
              QTest::keyClick(pName, Qt::Key_Return);
          }
      })
{
}

CScratchWorkDir::CScratchWorkDir() : m_strOldCwd(QDir::currentPath())
{
    // The old folder is restored in the destructor's body, before m_dir is destroyed, so the
    // temporary folder is no longer current by then.
    QDir::setCurrent(m_dir.path());
}

CScratchWorkDir::~CScratchWorkDir()
{
    QDir::setCurrent(m_strOldCwd);
}

QString CScratchWorkDir::WriteFile(const QString& strName, qsizetype nSize, unsigned nSeed) const
{
    QByteArray data(nSize, '\0');
    // Each byte is bits 16 to 23 of a linear congruential sequence seeded from nSeed, so the same
    // seed always gives the same bytes.
    unsigned nState = nSeed * 2654435761u + 1;
    for (qsizetype i = 0; i < nSize; ++i) {
        nState = nState * 1103515245u + 12345u;
        data[i] = static_cast<char>(nState >> 16);
    }
    // A leading '!' is replaced, keeping the promise that the pattern never starts with one.
    if (nSize > 0 && data[0] == '!')
        data[0] = 'x';
    const QString strPath = QDir(m_dir.path()).filePath(strName);
    QFile file(strPath);
    // If the file cannot be opened, the path is still returned but nothing is written there.
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
    return strPath;
}

void VerifyBox(const CBoxSeen& box, const QString& strText, const QString& strCaption, QMessageBox::Icon eIcon,
               const QWidget* pDlg)
{
    // QCOMPARE and QVERIFY return from this function on the first mismatch, so a failure reports
    // only the earliest difference.
    QCOMPARE(box.strText, strText);
    QCOMPARE(box.strCaption, strCaption);
    QCOMPARE(box.eIcon, eIcon);
    QCOMPARE(box.nButtons, 1);
    QVERIFY(box.bOkButton);
    QCOMPARE(box.pParent, pDlg);
    QVERIFY(box.eModality != Qt::NonModal);
}

bool ShowActive(QWidget& dlg)
{
    dlg.show();
    // False when the dialog does not become active within QTest's default wait.
    return QTest::qWaitForWindowActive(&dlg);
}

bool RunContextClosed()
{
    // Idle only when all four hold: no download busy, both files closed and the port closed.
    return !IsDownloadBusy() && !g_fpBootloader && !g_fpFirmware && !g_SerialPort.IsOpen();
}

QStringList Lines(const CLoaderDlg& dlg)
{
    QStringList list;
    for (int i = 0; i < dlg.m_lbStatus->count(); ++i)
        list << dlg.m_lbStatus->item(i)->text();
    return list;
}

QPushButton* Button(const CTemplateDlg& dlg, int nId)
{
    // Null when the item with that ID is not a QPushButton.
    return qobject_cast<QPushButton*>(dlg.GetDlgItem(nId));
}
