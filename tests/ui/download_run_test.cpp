// Whole runs through the real dialog against the simulated device: a successful download,
// and ending the dialog while a run is active.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <thread>

#include "engine/download.h"
#include "engine/download_context.h"
#include "ui/loader_dlg.h"
#include "tests/support/device_waits.h"
#include "tests/support/pty_pair.h"
#include "res/resource.h"
#include "tools/sim_process.h"
#include "tests/support/status_lines.h"
#include "tests/ui/ui_fixture.h"

using namespace std::chrono_literals;

namespace {

// The run's images in a scratch folder that is the working directory, and a device for COM1.
struct CRunSetup {
    CRunSetup(qsizetype nFirmwareSize, std::vector<std::string> vecDeviceArgs)
        : m_strBoot(m_scratch.WriteFile("kestrobin.sdb", 777, 7)),
          m_strFirmware(m_scratch.WriteFile("fw.spb", nFirmwareSize, 3)),
          m_strOut(m_scratch.Path() + "/received.bin"),
          m_device(SIMDEV_PATH, Args(std::move(vecDeviceArgs))),
          m_env("TARNWICK_COM1", m_device.SlavePath())
    {
    }

    std::vector<std::string> Args(std::vector<std::string> vec) const
    {
        vec.insert(vec.end(), {"--bootloader", m_strBoot.toStdString(), "--out", m_strOut.toStdString(),
                               "--idle-timeout", "120"});
        return WithShortWaits(std::move(vec));
    }

    CScratchWorkDir m_scratch;
    QString m_strBoot;
    QString m_strFirmware;
    QString m_strOut;
    CSimProcess m_device;
    CScopedEnv m_env;
};

QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class CDownloadRunTest : public QObject {
    Q_OBJECT
private slots:
    void fullRunEndsWithEightLinesAndSuccessBox();
    void endingDialogMidRunEndsCleanly_data();
    void endingDialogMidRunEndsCleanly();
    void endingDialogWhileWorkerWaitsForUiThread();
};

void CDownloadRunTest::fullRunEndsWithEightLinesAndSuccessBox()
{
    CRunSetup setup(2500, {"--runs", "1"});  // three 1024-byte blocks
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    QTest::keyClicks(dlg.m_edFirmware, "fw.spb");

    QStringList listAtBox;
    int nProgressAtBox = -1;
    CBoxCloser closer([&](QMessageBox*) {
        listAtBox = Lines(dlg);
        nProgressAtBox = dlg.m_pcProgress->value();
    });
    QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(closer.m_listBoxes.size(), 1, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!IsDownloadBusy(), 30000);

    QStringList listExpected;
    for (const std::string& strLine : SuccessLines(3))
        listExpected << QString::fromStdString(strLine);
    QCOMPARE(listAtBox, listExpected);
    QCOMPARE(Lines(dlg), listExpected);

    const CBoxSeen& box = closer.m_listBoxes.front();
    VerifyBox(box, QStringLiteral("Download Successful"), QStringLiteral("Loader Status"), QMessageBox::Information, &dlg);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(box.strDetail.isEmpty());

    QCOMPARE(dlg.m_pcProgress->minimum(), 1);
    QCOMPARE(dlg.m_pcProgress->maximum(), 3);
    QCOMPARE(nProgressAtBox, 3);
    QVERIFY(RunContextClosed());

    QVERIFY(setup.m_device.WaitForLine("simdev: run complete", 30s));
    QCOMPARE(setup.m_device.CountLines("simdev: bootloader matches"), 1);
    QVERIFY(setup.m_device.WaitForExit(30s));
    const QByteArray firmware = ReadAll(setup.m_strFirmware);
    const QByteArray received = ReadAll(setup.m_strOut);
    QCOMPARE(received.size(), 3 * 1024);
    QVERIFY(received.startsWith(firmware));

    // CANCEL afterwards empties the list and puts the bar back to its start.
    QTest::mouseClick(Button(dlg, IDC_CANCEL_DL), Qt::LeftButton);
    QCOMPARE(dlg.m_lbStatus->count(), 0);
    QCOMPARE(dlg.m_pcProgress->value(), dlg.m_pcProgress->minimum());
}

void CDownloadRunTest::endingDialogMidRunEndsCleanly_data()
{
    QTest::addColumn<QString>("strHow");
    QTest::addColumn<int>("nResult");
    QTest::newRow("Esc") << "esc" << int(QDialog::Rejected);
    QTest::newRow("close box") << "close" << int(QDialog::Rejected);
    QTest::newRow("Enter in the firmware field") << "enter" << int(QDialog::Accepted);
}

void CDownloadRunTest::endingDialogMidRunEndsCleanly()
{
    QFETCH(QString, strHow);
    QFETCH(int, nResult);

    // A device that never shows its prompt keeps the run waiting until it is stopped.
    CRunSetup setup(2500, {"--silent-from", "prompt"});
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    QTest::keyClicks(dlg.m_edFirmware, "fw.spb");
    CBoxCloser closer;
    QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Lines(dlg).contains("Waiting for command prompt..."), 60000);
    QVERIFY(IsDownloadBusy());

    if (strHow == "esc") {
        QTest::keyClick(&dlg, Qt::Key_Escape);
    } else if (strHow == "close") {
        dlg.close();
    } else {
        dlg.m_edFirmware->setFocus();
        QTest::keyClick(dlg.m_edFirmware, Qt::Key_Return);
    }

    // Ending waits for the worker: once the dialog has gone, everything is closed.
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), nResult);
    QVERIFY(RunContextClosed());
    QVERIFY(closer.m_listBoxes.isEmpty());
}

void CDownloadRunTest::endingDialogWhileWorkerWaitsForUiThread()
{
    // A long transfer: the worker asks the UI thread for a status line at every block.
    CRunSetup setup(4 * 1024 * 1024, {});
    CLoaderDlg dlg;
    QVERIFY(ShowActive(dlg));
    QTest::keyClicks(dlg.m_edFirmware, "fw.spb");
    CBoxCloser closer;
    QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.m_lbStatus->count() > 0 && dlg.m_lbStatus->item(dlg.m_lbStatus->count() - 1)->text().startsWith("Sending packet"),
                             120000);

    // Hold the UI thread so that the worker is surely waiting for it, then end the dialog:
    // that must serve the waiting request rather than wait for a worker that waits for us.
    std::this_thread::sleep_for(300ms);
    QVERIFY(IsDownloadBusy());
    dlg.close();

    QVERIFY(!dlg.isVisible());
    QVERIFY(RunContextClosed());
    QVERIFY(closer.m_listBoxes.isEmpty());
    QCOMPARE(setup.m_device.CountLines("simdev: run complete"), 0);
}

QTEST_MAIN(CDownloadRunTest)
#include "download_run_test.moc"
