// The main dialog on its own: start-up state, layout, keyboard, window menu and About box,
// CANCEL, PROGRAM's failures and what it ignores while a run is busy.
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QtTest>

#include "ui/about_dlg.h"
#include "engine/download.h"
#include "engine/download_context.h"
#include "ui/loader_dlg.h"
#include "tests/support/pty_pair.h"
#include "res/resource.h"
#include "tests/ui/ui_fixture.h"
#include "version.h"

namespace {

// The widget that has the keyboard focus within the dialog (an editable combo box counts,
// whichever of its parts holds it).
QWidget* FocusControl(const CTemplateDlg& dlg)
{
    // Takes the application-wide focus widget and maps it back to one of the dialog's controls, so
    // a focus held by an editable combo box's inner line edit compares equal to the combo box
    // itself.
    QWidget* pFocus = QApplication::focusWidget();
    // A focus widget inside none of the six listed controls is returned as it is, and a null focus
    // gives null.
    for (int nId : {IDC_CHOOSE_FILE, IDC_COM_PORT, IDC_PROGRAM, IDC_CANCEL_DL, IDC_EXIT, IDC_FIRMWARE_FILE}) {
        QWidget* pControl = dlg.GetDlgItem(nId);
        if (pFocus && (pFocus == pControl || pControl->isAncestorOf(pFocus)))
            return pControl;
    }
    return pFocus;
}

// The text a tool tip shows: Qt takes a tip that looks like markup as markup.
QString ShownToolTip(const QWidget* pWidget)
{
    const QString strTip = pWidget->toolTip();
    // Qt::mightBeRichText only guesses from tag-like text; when it says yes, the tip is rendered
    // through a QTextDocument and its plain text returned, so callers compare what a user would
    // read rather than the raw string.
    if (!Qt::mightBeRichText(strTip))
        return strTip;
    // A tip that holds escaped markup thus compares as its literal characters, which
    // portToolTipResolvedAfreshAndShownAsText depends on.
    QTextDocument doc;
    doc.setHtml(strTip);
    return doc.toPlainText();
}

}  // namespace

// Every slot builds a CLoaderDlg of its own, but the dialog shares process-wide state such as
// g_nLoaderState and g_SerialPort with the download engine, so each test that starts a run waits
// for it to end before returning.
class CLoaderDlgTest : public QObject {
    Q_OBJECT
private slots:
    void startUpState();
    void layoutFollowsFontAndKeepsControlsApart();
    void textsHaveRoom();
    void tabOrderFollowsTemplate();
    void keyboardEndsOrPresses_data();
    void keyboardEndsOrPresses();
    void aboutBoxFromWindowMenu();
    void windowMenuFromKeyboard();
    void cancelEmptiesListWhenIdle();
    void programFailureShowsBoxAndEmptiesList_data();
    void programFailureShowsBoxAndEmptiesList();
    void busyRunIgnoresProgramAndExit();
    void portSelectionFollowsTypingAndNamesDevice();
    void portToolTipResolvedAfreshAndShownAsText();
};

void CLoaderDlgTest::startUpState()
{
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));

    QCOMPARE(dlg.windowTitle(), QStringLiteral(TARNWICK_CAPTION));
    // Equal minimum and maximum sizes leave the dialog no room to be resized.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(dlg.windowType(), Qt::Window);  // a task-bar entry of its own
    QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!dlg.windowIcon().isNull());
    QVERIFY(dlg.windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(dlg.windowIcon().availableSizes().contains(QSize(32, 32)));

    QStringList listPorts;
    for (int i = 0; i < dlg.m_cbPort->count(); ++i)
        listPorts << dlg.m_cbPort->itemText(i);
    // Nine fixed entries in order, so index 0 is COM1 and index 4 is COM5, which the port tests
    // below rely on.
    QCOMPARE(listPorts, QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}));
    QCOMPARE(dlg.m_cbPort->currentIndex(), 0);
    QCOMPARE(dlg.m_cbPort->currentText(), QStringLiteral("COM1"));
    QVERIFY(dlg.m_cbPort->isEditable());

    QCOMPARE(dlg.m_lbStatus->count(), 0);
    QCOMPARE(dlg.m_lbStatus->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(dlg.m_edFirmware->text().isEmpty());
    QCOMPARE(dlg.m_pcProgress->value(), 0);
    QCOMPARE(dlg.m_nStatusLine, 0);
    // The chooser button holds the first focus even though it comes last in the tab cycle;
    // tabOrderFollowsTemplate starts from here.
    QCOMPARE(FocusControl(dlg), dlg.GetDlgItem(IDC_CHOOSE_FILE));

    // No button is the default one: Enter in a field must not press any of them.
    for (int nId : {IDC_CHOOSE_FILE, IDC_PROGRAM, IDC_CANCEL_DL, IDC_EXIT})
        QVERIFY(!Button(dlg, nId)->isDefault());
}

void CLoaderDlgTest::layoutFollowsFontAndKeepsControlsApart()
{
    QSize aSizes[2];
    // Two fonts a factor two apart: the 16-point dialog must come out more than one and a half
    // times as wide and as high as the 8-point one.
    const int aPoints[2] = {8, 16};
    for (int i = 0; i < 2; ++i) {
        CLoaderDlg dlg;
        QFont font = dlg.font();
        font.setPointSize(aPoints[i]);
        dlg.setFont(font);
        dlg.show();
        aSizes[i] = dlg.size();
        const QRect rcClient = dlg.rect();
        QList<QWidget*> listControls;
        // Only direct children count, so the combo box's line edit and other inner widgets are
        // left out of the 12 and of the overlap check.
        for (QWidget* pChild : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!pChild->isWindow())  // the window menu is no control
                listControls << pChild;
        }
        QCOMPARE(listControls.size(), 12);
        for (QWidget* pControl : listControls) {
            QVERIFY2(rcClient.contains(pControl->geometry()), qPrintable(pControl->objectName()));
            for (QWidget* pOther : listControls) {
                if (pOther != pControl)
                    QVERIFY2(!pControl->geometry().intersects(pOther->geometry()),
                             qPrintable(pControl->objectName() + " overlaps " + pOther->objectName()));
            }
        }
        // The dialog's font, not a fixed pixel size, sets the layout.
        const QFontMetrics fm(font);
        // Average character width over the 52 Latin letters; with an average of 6 px the expected
        // width is 282 * 6 / 4 = 423 px.
        const double dAvgChar = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
        // Integer tolerances: 282 / 4 + 1 = 71 px across and 166 / 8 + 1 = 21 px down; with a 13
        // px line height the expected height is 166 * 13 / 8 = 269.75 px.
        QVERIFY(qAbs(dlg.width() - 282 * dAvgChar / 4) <= 282 / 4 + 1);
        QVERIFY(qAbs(dlg.height() - 166 * fm.height() / 8.0) <= 166 / 8 + 1);
    }
    // Integer arithmetic: an 8-point width of 400 px demands more than 600 px at 16 points.
    QVERIFY(aSizes[1].width() > aSizes[0].width() * 3 / 2);
    QVERIFY(aSizes[1].height() > aSizes[0].height() * 3 / 2);
}

void CLoaderDlgTest::textsHaveRoom()
{
    // Filled as a run fills it: eight status lines and the bar at its end.
    CLoaderDlg dlg;
    dlg.show();
    const QStringList listLines = {"Initializing...OK", "Polling...OK", "Sending bootloader...OK", "Waiting for command prompt...OK",
                                   "Erasing flash memory...OK", "Beginning XMODEM download...OK", "Sending packet 3",
                                   "Programming complete"};
    dlg.m_lbStatus->addItems(listLines);
    dlg.m_edFirmware->setText(QStringLiteral("firmware.spb"));

    // The style's contents rect is the room left inside the button's frame; the label text in the
    // button's own font must fit it both across and down.
    for (auto* pButton : dlg.findChildren<QPushButton*>()) {
        QStyleOptionButton opt;
        opt.initFrom(pButton);
        opt.text = pButton->text();
        const QRect rcText = pButton->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, pButton);
        QVERIFY2(pButton->fontMetrics().horizontalAdvance(pButton->text()) <= rcText.width(), qPrintable(pButton->text()));
        QVERIFY2(pButton->fontMetrics().height() <= rcText.height(), qPrintable(pButton->text()));
    }
    for (auto* pLabel : dlg.findChildren<QLabel*>()) {
        if (pLabel->text().isEmpty())
            continue;  // the icon
        QVERIFY2(pLabel->fontMetrics().horizontalAdvance(pLabel->text()) <= pLabel->contentsRect().width(), qPrintable(pLabel->text()));
        QVERIFY2(pLabel->fontMetrics().height() <= pLabel->contentsRect().height(), qPrintable(pLabel->text()));
    }
    // The fields are at least as high as they need to be to show a line of text.
    QVERIFY(dlg.m_edFirmware->minimumSizeHint().height() <= dlg.m_edFirmware->height());
    QVERIFY(dlg.m_cbPort->minimumSizeHint().height() <= dlg.m_cbPort->height());
    // The list shows a whole run's lines side by side with no need to scroll.
    QListWidget* pList = dlg.m_lbStatus;
    // Items stack downward, so the last of the eight lying wholly inside the viewport means all of
    // them show at once.
    const QRect rcLast = pList->visualItemRect(pList->item(pList->count() - 1));
    QVERIFY(pList->viewport()->rect().contains(rcLast));
    for (int i = 0; i < pList->count(); ++i)
        QVERIFY2(pList->fontMetrics().horizontalAdvance(listLines[i]) <= pList->viewport()->width(), qPrintable(listLines[i]));
}

void CLoaderDlgTest::tabOrderFollowsTemplate()
{
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    // Six Tab presses from the chooser button visit every control once and end back on the
    // chooser, so the order wraps as a cycle.
    const QList<int> listExpected = {IDC_COM_PORT, IDC_PROGRAM, IDC_CANCEL_DL, IDC_EXIT, IDC_FIRMWARE_FILE, IDC_CHOOSE_FILE};
    QCOMPARE(FocusControl(dlg), dlg.GetDlgItem(IDC_CHOOSE_FILE));
    for (int nId : listExpected) {
        // The key goes to whatever holds the focus now, which for the port box is its line edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusControl(dlg), dlg.GetDlgItem(nId));
    }
}

void CLoaderDlgTest::keyboardEndsOrPresses_data()
{
    QTest::addColumn<int>("nFocusId");
    QTest::addColumn<int>("nKey");
    QTest::addColumn<int>("nResult");  // -1: the dialog stays open
    QTest::addColumn<bool>("bListEmptied");

    QTest::newRow("Enter in the firmware field ends (IDOK)") << IDC_FIRMWARE_FILE << int(Qt::Key_Return) << int(QDialog::Accepted) << false;
    QTest::newRow("Enter in the port box ends (IDOK)") << IDC_COM_PORT << int(Qt::Key_Return) << int(QDialog::Accepted) << false;
    QTest::newRow("keypad Enter in the field ends (IDOK)") << IDC_FIRMWARE_FILE << int(Qt::Key_Enter) << int(QDialog::Accepted) << false;
    QTest::newRow("Esc in the field ends (IDCANCEL)") << IDC_FIRMWARE_FILE << int(Qt::Key_Escape) << int(QDialog::Rejected) << false;
    QTest::newRow("Esc in the port box ends (IDCANCEL)") << IDC_COM_PORT << int(Qt::Key_Escape) << int(QDialog::Rejected) << false;
    QTest::newRow("Esc on a button ends (IDCANCEL)") << IDC_CHOOSE_FILE << int(Qt::Key_Escape) << int(QDialog::Rejected) << false;
    // CANCEL is the only key target that leaves the dialog open, and pressing it empties the
    // status list, so these are the only rows with bListEmptied set.
    QTest::newRow("Enter on CANCEL presses it") << IDC_CANCEL_DL << int(Qt::Key_Return) << -1 << true;
    QTest::newRow("Space on CANCEL presses it") << IDC_CANCEL_DL << int(Qt::Key_Space) << -1 << true;
    // Exit ends the dialog with the same Accepted result as Enter in a field.
    QTest::newRow("Enter on Exit presses it") << IDC_EXIT << int(Qt::Key_Return) << int(QDialog::Accepted) << false;
    QTest::newRow("Space on Exit presses it") << IDC_EXIT << int(Qt::Key_Space) << int(QDialog::Accepted) << false;
}

void CLoaderDlgTest::keyboardEndsOrPresses()
{
    QFETCH(int, nFocusId);
    QFETCH(int, nKey);
    QFETCH(int, nResult);
    QFETCH(bool, bListEmptied);

    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    // The one marker line tells a press of CANCEL, which empties the list, from a key that only
    // closes the dialog and leaves the line in place.
    dlg.StatusAdd("marker");
    dlg.GetDlgItem(nFocusId)->setFocus(Qt::TabFocusReason);
    QCOMPARE(FocusControl(dlg), dlg.GetDlgItem(nFocusId));

    // Keypad Enter carries KeypadModifier as a real keypad key would; the other keys go without
    // modifiers.
    const Qt::KeyboardModifiers mods = nKey == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(nKey), mods);

    if (nResult < 0) {
        QVERIFY(dlg.isVisible());
    } else {
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), nResult);
    }
    QCOMPARE(dlg.m_lbStatus->count(), bListEmptied ? 0 : 1);
}

void CLoaderDlgTest::aboutBoxFromWindowMenu()
{
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));

    QStringList listMenu;
    bool bSeparatorBeforeAbout = false;
    QString strAboutTitle;
    QStringList listAboutTexts;
    bool bAboutHasIcon = false;
    bool bAboutOwnedByDialog = false;
    // The callback first handles the window menu, choosing About by its mnemonic, then the About
    // box opened from it; each branch records what it needs and closes its window from within the
    // callback.
    CModalWatcher watcher([&](QWidget* pWindow) {
        if (auto* pMenu = qobject_cast<QMenu*>(pWindow)) {
            const QList<QAction*> listActions = pMenu->actions();
            for (QAction* pAction : listActions)
                listMenu << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
            // The separator must be the second-to-last action, directly above About, which the
            // checks below require to be last of the four.
            bSeparatorBeforeAbout = listActions.size() >= 2 && listActions[listActions.size() - 2]->isSeparator();
            QTest::keyClick(pMenu, Qt::Key_A);  // the entry's mnemonic
        } else if (auto* pAbout = qobject_cast<CAboutDlg*>(pWindow)) {
            strAboutTitle = pAbout->windowTitle();
            for (QLabel* pLabel : pAbout->findChildren<QLabel*>()) {
                // A label with a pixmap counts as the icon; every other label's text is collected,
                // and exactly two are expected, one of them the caption.
                if (!pLabel->pixmap().isNull())
                    bAboutHasIcon = true;
                else
                    listAboutTexts << pLabel->text();
            }
            bAboutOwnedByDialog = pAbout->parentWidget() == &dlg;
            QTest::keyClick(pAbout->GetDlgItem(IDOK), Qt::Key_Space);  // presses OK
        }
    });

    // A right click on the dialog, away from the controls, opens the window menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, dlg.height() - 5), dlg.mapToGlobal(QPoint(5, dlg.height() - 5)));
    // The checks follow at once, without waiting: the menu and the About box both open and close
    // inside this synchronous delivery.
    QApplication::sendEvent(&dlg, &event);

    QCOMPARE(listMenu.size(), 4);
    QCOMPARE(listMenu.last(), QStringLiteral("&About Tarnwick..."));
    QVERIFY(bSeparatorBeforeAbout);
    QCOMPARE(strAboutTitle, QStringLiteral("About Tarnwick"));
    QVERIFY(bAboutHasIcon);
    QVERIFY(listAboutTexts.contains(QStringLiteral(TARNWICK_CAPTION)));
    QCOMPARE(listAboutTexts.size(), 2);
    QVERIFY(bAboutOwnedByDialog);
    QVERIFY(dlg.isVisible());
    // No modal window may be left over once both have closed.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void CLoaderDlgTest::windowMenuFromKeyboard()
{
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    bool bMenuShown = false;
    CModalWatcher watcher([&](QWidget* pWindow) {
        if (auto* pMenu = qobject_cast<QMenu*>(pWindow)) {
            // Any QMenu would pass the cast; only the dialog's own system menu counts as shown.
            bMenuShown = pMenu == dlg.GetSystemMenu();
            QTest::keyClick(pMenu, Qt::Key_Escape);
        }
    });
    // Alt+Space goes to the focused control; the callback closes the menu with Escape, which must
    // leave the dialog open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(bMenuShown, 10000);
    QVERIFY(dlg.isVisible());
}

void CLoaderDlgTest::cancelEmptiesListWhenIdle()
{
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    dlg.StatusAdd("one");
    dlg.StatusAdvance();
    dlg.StatusAdd("two");
    // Range 1 to 10: the reset position 0 falls below the minimum 1, so the check below sees the
    // bar clamped to 1.
    dlg.SetProgressRange(1, 10);
    dlg.SetProgressPos(5);
    QCOMPARE(dlg.m_pcProgress->value(), 5);

    QTest::mouseClick(Button(dlg, IDC_CANCEL_DL), Qt::LeftButton);

    QCOMPARE(dlg.m_lbStatus->count(), 0);
    QCOMPARE(dlg.m_nStatusLine, 0);
    // Position 0 lies below this range: the bar shows its start, as a progress bar clamps.
    QCOMPARE(dlg.m_pcProgress->value(), dlg.m_pcProgress->minimum());
    // CANCEL with no run busy leaves the shared loader state idle and the dialog open.
    QCOMPARE(g_nLoaderState.load(), int(LOADER_IDLE));
    QVERIFY(dlg.isVisible());
}

void CLoaderDlgTest::programFailureShowsBoxAndEmptiesList_data()
{
    QTest::addColumn<bool>("bBootloader");
    QTest::addColumn<QString>("strFirmware");
    QTest::addColumn<QString>("strPortTyped");  // empty: leave COM1
    QTest::addColumn<QString>("strCom1");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QString>("strDetailPart");

    QTest::newRow("no bootloader image") << false << "fw.spb" << "" << "" << "Cannot open 'kestrobin.sdb'" << "";
    QTest::newRow("empty firmware field") << true << "" << "" << "" << "Cannot open firmware file" << "";
    QTest::newRow("firmware file missing") << true << "none.spb" << "" << "" << "Cannot open firmware file" << "";
    // COMX matches none of the nine entries, so the combo's index drops to -1, which the test
    // checks before pressing PROGRAM.
    QTest::newRow("no port selected") << true << "fw.spb" << "COMX" << "" << "Serial port was not properly intialized!" << "";
    // Only this row names a COM1 device; its detail text must hold the path and the system's
    // reason, while every other row expects no detail at all.
    QTest::newRow("port device missing") << true << "fw.spb" << "" << "/nonexistent/ttyTarnwick"
                                         << "Serial port was not properly intialized!" << "/nonexistent/ttyTarnwick: No such file";
}

void CLoaderDlgTest::programFailureShowsBoxAndEmptiesList()
{
    QFETCH(bool, bBootloader);
    QFETCH(QString, strFirmware);
    QFETCH(QString, strPortTyped);
    QFETCH(QString, strCom1);
    QFETCH(QString, strText);
    QFETCH(QString, strDetailPart);

    CScratchWorkDir scratch;
    if (bBootloader)
        scratch.WriteFile("kestrobin.sdb", 100);
    scratch.WriteFile("fw.spb", 2000);
    // An empty strCom1 points COM1 at a path in the scratch folder that nothing creates, so no row
    // reaches a real device.
    CScopedEnv env("TARNWICK_COM1", strCom1.isEmpty() ? QString(scratch.Path() + "/no-tty").toStdString() : strCom1.toStdString());

    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    QTest::keyClicks(dlg.m_edFirmware, strFirmware);
    if (!strPortTyped.isEmpty()) {
        // Selecting all first makes the typed text replace COM1 instead of being added to it.
        dlg.m_cbPort->lineEdit()->selectAll();
        QTest::keyClicks(dlg.m_cbPort->lineEdit(), strPortTyped);
        QCOMPARE(dlg.m_cbPort->currentIndex(), -1);
    }

    QStringList listAtBox;
    // The lines are taken while the box is still open, so listAtBox holds the list as it stood
    // beside the message; once the box closes the list must be empty.
    CBoxCloser closer([&](QMessageBox*) { listAtBox = Lines(dlg); });
    QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);

    QCOMPARE(closer.m_listBoxes.size(), 1);
    const CBoxSeen& box = closer.m_listBoxes.front();
    VerifyBox(box, strText, QStringLiteral("Loader Error"), QMessageBox::Warning, &dlg);
    // A failing comparison inside VerifyBox returns only from that helper; this check stops the
    // test from going on after such a failure.
    if (QTest::currentTestFailed())
        return;
    if (strDetailPart.isEmpty())
        QVERIFY(box.strDetail.isEmpty());
    else
        QVERIFY2(box.strDetail.contains(strDetailPart), qPrintable(box.strDetail));

    // The run fails with only 'Initializing...' shown and that line never gets its OK.
    QCOMPARE(listAtBox, QStringList({"Initializing..."}));
    QCOMPARE(dlg.m_lbStatus->count(), 0);
    QCOMPARE(dlg.m_pcProgress->value(), 0);
    QVERIFY(RunContextClosed());
}

void CLoaderDlgTest::busyRunIgnoresProgramAndExit()
{
    // A device that never answers keeps the run polling until CANCEL.
    CScratchWorkDir scratch;
    scratch.WriteFile("kestrobin.sdb", 100);
    scratch.WriteFile("fw.spb", 2000);
    CPtyPair pty;
    CScopedEnv env("TARNWICK_COM1", pty.SlavePath());

    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    QTest::keyClicks(dlg.m_edFirmware, "fw.spb");
    CBoxCloser closer;
    QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);
    const QStringList listBusy = {"Initializing...OK", "Polling..."};
    // 'Polling...' without its OK means the run is still waiting on the silent device.
    QTRY_COMPARE_WITH_TIMEOUT(Lines(dlg), listBusy, 30000);
    QVERIFY(IsDownloadBusy());

    // Neither PROGRAM nor Exit may start a second run, end the dialog or add a line while busy;
    // the 200 ms wait gives any queued effect time to show.
    QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);
    QTest::mouseClick(Button(dlg, IDC_EXIT), Qt::LeftButton);
    QTest::qWait(200);
    QCOMPARE(Lines(dlg), listBusy);
    QVERIFY(dlg.isVisible());
    QVERIFY(IsDownloadBusy());
    QVERIFY(g_SerialPort.IsOpen());

    QTest::mouseClick(Button(dlg, IDC_CANCEL_DL), Qt::LeftButton);
    // CANCEL empties the list on the click itself; the run's end is only waited for afterwards.
    QCOMPARE(dlg.m_lbStatus->count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!IsDownloadBusy(), 30000);
    QVERIFY(RunContextClosed());
    // A cancelled run shows no message box.
    QVERIFY(closer.m_listBoxes.isEmpty());

    // Idle again: Exit ends the dialog.
    QTest::mouseClick(Button(dlg, IDC_EXIT), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

void CLoaderDlgTest::portSelectionFollowsTypingAndNamesDevice()
{
    // Each variable names the device behind one COM entry; the tip shows the device of the current
    // entry.
    CScopedEnv env3("TARNWICK_COM3", "/dev/ttyTarnwickTest3");
    CScopedEnv env1("TARNWICK_COM1", "/dev/ttyTarnwickTest1");
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    QCOMPARE(ShownToolTip(dlg.m_cbPort), QStringLiteral("COM1: /dev/ttyTarnwickTest1"));

    QLineEdit* pEdit = dlg.m_cbPort->lineEdit();
    pEdit->selectAll();
    QTest::keyClicks(pEdit, "com3");
    // Matching ignores case: 'com3' selects index 2, COM3, yet the edit keeps the lowercase text
    // as typed.
    QCOMPARE(dlg.m_cbPort->currentIndex(), 2);
    QCOMPARE(pEdit->text(), QStringLiteral("com3"));  // what the user typed stays
    QCOMPARE(ShownToolTip(dlg.m_cbPort), QStringLiteral("COM3: /dev/ttyTarnwickTest3"));
    QCOMPARE(dlg.GetPortSelection(), 2);

    // 'com' begins every entry but equals none of them, so the selection drops to -1 and the tip
    // says no port is selected.
    QTest::keyClick(pEdit, Qt::Key_Backspace);
    QCOMPARE(dlg.m_cbPort->currentIndex(), -1);
    QCOMPARE(pEdit->text(), QStringLiteral("com"));
    QCOMPARE(dlg.GetPortSelection(), -1);
    QCOMPARE(ShownToolTip(dlg.m_cbPort), QStringLiteral("no port selected"));

    // Picking from the list works as ever.
    dlg.m_cbPort->setCurrentIndex(4);
    // Setting the index writes the entry's own text into the edit.
    QCOMPARE(pEdit->text(), QStringLiteral("COM5"));
    QCOMPARE(dlg.GetPortSelection(), 4);
}

// Adapters come and go while the dialog is open: the tip looks again each time it is about to
// show, and shows what it finds as text, whatever characters the names contain.
void CLoaderDlgTest::portToolTipResolvedAfreshAndShownAsText()
{
    CScopedEnv env5("TARNWICK_COM5", "/dev/ttyTarnwickTest5");
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    dlg.m_cbPort->setCurrentIndex(4);
    QCOMPARE(ShownToolTip(dlg.m_cbPort), QStringLiteral("COM5: /dev/ttyTarnwickTest5"));

    // A ToolTip help event is what Qt delivers before showing a tip; sending one by hand has the
    // combo box look up its device again without a real hover.
    const auto showTip = [&] {
        const QPoint pos(4, 4);
        QHelpEvent event(QEvent::ToolTip, pos, dlg.m_cbPort->mapToGlobal(pos));
        QApplication::sendEvent(dlg.m_cbPort, &event);
    };
    // Changing the variable alone changes nothing: the old path stays in the tip until the next
    // tip event.
    CScopedEnv moved("TARNWICK_COM5", "/dev/ttyTarnwickMoved");
    QCOMPARE(ShownToolTip(dlg.m_cbPort), QStringLiteral("COM5: /dev/ttyTarnwickTest5"));
    showTip();
    QCOMPARE(ShownToolTip(dlg.m_cbPort), QStringLiteral("COM5: /dev/ttyTarnwickMoved"));

    // A device name full of tags must come through as literal characters, not as bold text or an
    // image, once ShownToolTip renders the tip.
    CScopedEnv markup("TARNWICK_COM5", "/dev/<b>tty</b><img src=x>");
    showTip();
    QCOMPARE(ShownToolTip(dlg.m_cbPort), QStringLiteral("COM5: /dev/<b>tty</b><img src=x>"));
}

// QTEST_MAIN creates the application and runs each private slot in turn, once for every row of its
// _data function.
QTEST_MAIN(CLoaderDlgTest)
#include "loader_dlg_test.moc"
