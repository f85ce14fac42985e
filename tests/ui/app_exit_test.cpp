// The application object: InitInstance shows the main dialog modally and returns, so the
// program ends, whichever way the dialog is ended; the close box among them.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "ui/loader_app.h"
#include "ui/loader_dlg.h"
#include "res/resource.h"

class AppExitTest : public QObject {
    Q_OBJECT
private slots:
    void EveryWayOfEndingTheDialogEndsTheProgram_data()
    {
        QTest::addColumn<int>("nWay");
        QTest::newRow("close box") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("Enter in the Firmware File field") << 2;
        QTest::newRow("Exit") << 3;
    }

    void EveryWayOfEndingTheDialogEndsTheProgram()
    {
        QFETCH(int, nWay);
        bool bActed = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            auto* pDlg = qobject_cast<CLoaderDlg*>(QApplication::activeModalWidget());
            if (!pDlg || bActed)
                return;
            bActed = true;
            switch (nWay) {
            case 0: pDlg->close(); break;  // what the window manager's close box asks for
            case 1: QTest::keyClick(pDlg, Qt::Key_Escape); break;
            case 2:
                pDlg->m_edFirmware->setFocus();
                QTest::keyClick(pDlg->m_edFirmware, Qt::Key_Return);
                break;
            case 3: qobject_cast<QPushButton*>(pDlg->GetDlgItem(IDC_EXIT))->click(); break;
            }
        });
        timer.start(50);
        QVERIFY(!theApp.InitInstance());  // false: no message loop of the program's own follows
        QVERIFY(bActed);
    }
};

QTEST_MAIN(AppExitTest)
#include "app_exit_test.moc"
