// Names outside ASCII (UTF-8 on Linux) on the whole way from the file chooser to the device:
// the program works in such a folder, the image lies in another, under such a name; the
// bootloader is found beside the image or in the folder where the chooser was first used.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <chrono>

#include "engine/download.h"
#include "engine/download_context.h"
#include "ui/loader_dlg.h"
#include "tests/support/device_waits.h"
#include "tests/support/pty_pair.h"
#include "res/resource.h"
#include "tools/sim_process.h"
#include "tests/ui/ui_fixture.h"

using namespace std::chrono_literals;

namespace {

QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class CNonAsciiNamesTest : public QObject {
    Q_OBJECT
private slots:
    void chooseAndProgram_data();
    void chooseAndProgram();
};

void CNonAsciiNamesTest::chooseAndProgram_data()
{
    QTest::addColumn<bool>("bBootBesideImage");
    QTest::newRow("bootloader beside the image") << true;
    QTest::newRow("bootloader in the start folder") << false;
}

void CNonAsciiNamesTest::chooseAndProgram()
{
    QFETCH(bool, bBootBesideImage);
    // Each row is a program start of its own: the second place is fixed at the first choice.
    g_bBootloaderPathSet = 0;
    g_szBootloaderPath[0] = '\0';

    CScratchWorkDir scratch;
    const QString strStart = QDir(scratch.Path()).filePath(QStringLiteral("Jörg Ωμέγα"));
    const QString strImages = QDir(scratch.Path()).filePath(QStringLiteral("Prüfung 試験"));
    const QString strImage = QStringLiteral("Gerät-ß ñ.spb");
    QVERIFY(QDir().mkpath(strStart));
    QVERIFY(QDir().mkpath(strImages));
    QVERIFY(QDir::setCurrent(strStart));
    // Two different bootloaders, so that the device tells which one was sent.
    const QString strBootStart = scratch.WriteFile(QStringLiteral("Jörg Ωμέγα/kestrobin.sdb"), 700, 11);
    const QString strBootImages =
        bBootBesideImage ? scratch.WriteFile(QStringLiteral("Prüfung 試験/kestrobin.sdb"), 900, 12) : QString();
    const QString strFirmware = scratch.WriteFile(QStringLiteral("Prüfung 試験/") + strImage, 2500, 3);
    const QString strOut = scratch.Path() + "/received.bin";

    const QString& strExpectedBoot = bBootBesideImage ? strBootImages : strBootStart;
    CSimProcess device(SIMDEV_PATH, WithShortWaits({"--bootloader", QFile::encodeName(strExpectedBoot).toStdString(), "--out",
                                                    QFile::encodeName(strOut).toStdString(), "--idle-timeout", "120",
                                                    "--runs", "1"}));
    CScopedEnv env("TARNWICK_COM1", device.SlavePath());

    CLoaderDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    {
        CChooserDriver driver(strImages + "/" + strImage);
        QTest::mouseClick(Button(dlg, IDC_CHOOSE_FILE), Qt::LeftButton);
        QVERIFY(driver.m_bShown);
        QCOMPARE(driver.m_seen.strDirectory, QDir(strStart).canonicalPath());
    }
    QCOMPARE(dlg.m_edFirmware->text(), strImage);
    QCOMPARE(QDir::current().canonicalPath(), QDir(strImages).canonicalPath());
    QCOMPARE(QString::fromLocal8Bit(g_szBootloaderPath), QDir(strStart).canonicalPath() + "/kestrobin.sdb");

    CBoxCloser closer;
    QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(closer.m_listBoxes.size(), 1, 120000);
    QCOMPARE(closer.m_listBoxes.front().strText, QStringLiteral("Download Successful"));
    QTRY_VERIFY_WITH_TIMEOUT(!IsDownloadBusy(), 30000);

    QVERIFY(device.WaitForLine("simdev: run complete", 30s));
    QCOMPARE(device.CountLines("simdev: bootloader matches"), 1);
    QVERIFY(device.WaitForExit(30s));
    const QByteArray received = ReadAll(strOut);
    QCOMPARE(received.size(), 3 * 1024);
    QVERIFY(received.startsWith(ReadAll(strFirmware)));
}

QTEST_MAIN(CNonAsciiNamesTest)
#include "non_ascii_names_test.moc"
