// Choose File: where the chooser opens, what it offers, and what a pick or a cancel leaves
// behind (field, working directory, the bootloader's second place). One process, one first use.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstring>

#include "engine/download_context.h"
#include "ui/loader_dlg.h"
#include "res/resource.h"
#include "tests/ui/ui_fixture.h"

namespace {

QString Canonical(const QString& strPath)
{
    return QDir(strPath).canonicalPath();
}

}  // namespace

class CChooseFileTest : public QObject {
    Q_OBJECT
private slots:
    void pickCancelAndFirstUse();
    void bootloaderPathNeverOverruns_data();
    void bootloaderPathNeverOverruns();
};

void CChooseFileTest::pickCancelAndFirstUse()
{
    CScratchWorkDir start;
    QDir(start.Path()).mkpath("images/sub");
    const QString strImages = Canonical(start.Path() + "/images");
    QFile(strImages + "/fw.spb").open(QIODevice::WriteOnly);
    QFile(strImages + "/sub/fw2.spb").open(QIODevice::WriteOnly);
    QVERIFY(!g_bBootloaderPathSet);

    CLoaderDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* pChoose = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_CHOOSE_FILE));

    // First use: opens in the working directory, offers the one filter; a pick moves the
    // working directory to the file's folder and leaves the bare name.
    {
        CChooserDriver driver(strImages + "/fw.spb");
        QTest::mouseClick(pChoose, Qt::LeftButton);
        QVERIFY(driver.m_bShown);
        QCOMPARE(driver.m_seen.strDirectory, Canonical(start.Path()));
        QCOMPARE(driver.m_seen.listFilters, QStringList({"VELK Firmware Files (*.spb)"}));
        QVERIFY(driver.m_seen.bNonNative);
        QVERIFY(driver.m_seen.bExistingFile);
    }
    QCOMPARE(dlg.m_edFirmware->text(), QStringLiteral("fw.spb"));
    QCOMPARE(Canonical(QDir::currentPath()), strImages);
    QVERIFY(g_bBootloaderPathSet);
    const QString strBootPath = Canonical(start.Path()) + "/kestrobin.sdb";
    QCOMPARE(QString::fromLocal8Bit(g_szBootloaderPath), strBootPath);

    // Again: opens in the folder of the last pick; Cancel empties the field and moves nothing.
    {
        CChooserDriver driver({});
        QTest::mouseClick(pChoose, Qt::LeftButton);
        QVERIFY(driver.m_bShown);
        QCOMPARE(driver.m_seen.strDirectory, strImages);
    }
    QVERIFY(dlg.m_edFirmware->text().isEmpty());
    QCOMPARE(Canonical(QDir::currentPath()), strImages);

    // A later pick moves the working directory again, but the second place stays put.
    {
        CChooserDriver driver(strImages + "/sub/fw2.spb");
        QTest::mouseClick(pChoose, Qt::LeftButton);
        QVERIFY(driver.m_bShown);
    }
    QCOMPARE(dlg.m_edFirmware->text(), QStringLiteral("fw2.spb"));
    QCOMPARE(Canonical(QDir::currentPath()), strImages + "/sub");
    QCOMPARE(QString::fromLocal8Bit(g_szBootloaderPath), strBootPath);
}

void CChooseFileTest::bootloaderPathNeverOverruns_data()
{
    QTest::addColumn<int>("nDirLength");
    QTest::addColumn<bool>("bFits");
    // The folder, '/', the 13 characters of "kestrobin.sdb" and the NUL in 1024 bytes.
    QTest::newRow("fits exactly") << 1009 << true;
    QTest::newRow("one byte too long") << 1010 << false;
    QTest::newRow("far too long") << 4000 << false;
}

void CChooseFileTest::bootloaderPathNeverOverruns()
{
    QFETCH(int, nDirLength);
    QFETCH(bool, bFits);
    struct {
        char szPath[1024];
        char achGuard[64];
    } buffer;
    std::memset(&buffer, 'G', sizeof buffer);
    const std::string strDir = "/" + std::string(static_cast<std::size_t>(nDirLength - 1), 'd');

    QCOMPARE(ComposeBootloaderPath(buffer.szPath, strDir), bFits);

    for (char ch : buffer.achGuard)
        QCOMPARE(ch, 'G');
    if (bFits) {
        QCOMPARE(std::strlen(buffer.szPath), std::size_t(1023));
        QCOMPARE(std::string(buffer.szPath), strDir + "/kestrobin.sdb");
    } else {
        QCOMPARE(buffer.szPath[0], '\0');
    }
}

QTEST_MAIN(CChooseFileTest)
#include "choose_file_test.moc"
