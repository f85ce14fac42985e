// The launcher entry on a session bus of the test's own (dbus-daemon started here): a listener on
// that bus records every Update signal the real dialog sends while it programs the simulated
// device, fails, or is cancelled.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/download.h"
#include "res/resource.h"
#include "tests/support/device_waits.h"
#include "tests/support/pty_pair.h"
#include "tests/ui/ui_fixture.h"
#include "tools/sim_process.h"
#include "ui/loader_dlg.h"

using namespace std::chrono_literals;

namespace {

const QString kAppUri = QStringLiteral("application://" TARNWICK_DESKTOP_ID);

// One Update signal as the launcher reads it.
struct CUpdate {
    bool bProgressVisible = false;
    double dProgress = 0.0;
    bool bUrgent = false;
    bool operator==(const CUpdate&) const = default;
};

// The updates as text, so that a failure shows them all.
QString Described(const QList<CUpdate>& list)
{
    QStringList listText;
    for (const CUpdate& u : list)
        listText << QStringLiteral("{visible %1, progress %2, urgent %3}").arg(u.bProgressVisible).arg(u.dProgress).arg(u.bUrgent);
    return listText.join(QStringLiteral("\n"));
}

// Records the launcher entry's Update signals on a bus.
class CListener : public QObject {
    Q_OBJECT
public:
    explicit CListener(const QString& strAddress)
        : m_bus(QDBusConnection::connectToBus(strAddress, QStringLiteral("listener")))
    {
        m_bConnected = m_bus.isConnected() &&
                       m_bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                     QStringLiteral("Update"), this, SLOT(OnUpdate(QDBusMessage)));
    }
    ~CListener() override { QDBusConnection::disconnectFromBus(QStringLiteral("listener")); }

    bool m_bConnected = false;
    QList<CUpdate> m_listUpdates;
    QStringList m_listProblems;  // anything a launcher could not read

private slots:
    void OnUpdate(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() != 2 || args[0].toString() != kAppUri) {
            m_listProblems << QStringLiteral("arguments: %1").arg(QDebug::toString(args));
            return;
        }
        const QVariantMap map = qdbus_cast<QVariantMap>(args[1]);
        const QVariant progress = map.value(QStringLiteral("progress"));
        const QVariant visible = map.value(QStringLiteral("progress-visible"));
        const QVariant urgent = map.value(QStringLiteral("urgent"));
        if (progress.typeId() != QMetaType::Double || visible.typeId() != QMetaType::Bool ||
            urgent.typeId() != QMetaType::Bool || map.size() != 3)
            m_listProblems << QStringLiteral("properties: %1").arg(QDebug::toString(map));
        m_listUpdates << CUpdate {visible.toBool(), progress.toDouble(), urgent.toBool()};
    }

private:
    QDBusConnection m_bus;
};

}  // namespace

class CLauncherEntryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void runShowsOnTheLauncher_data();
    void runShowsOnTheLauncher();

private:
    pid_t m_pidDaemon = 0;
    QString m_strAddress;
};

void CLauncherEntryTest::initTestCase()
{
    // The program looks for its session bus once: this one must be in place before any dialog.
    // Spawned, not forked, like every child of these tests: a fork of a threaded process is not
    // something the thread sanitizer follows.
    int afd[2];
    QVERIFY(pipe(afd) == 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, afd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, afd[0]);
    char* apszArgv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                        const_cast<char*>("--print-address"), nullptr};
    const int nErr = posix_spawnp(&m_pidDaemon, "dbus-daemon", &actions, nullptr, apszArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(afd[1]);
    QVERIFY2(nErr == 0, "dbus-daemon could not be started");
    // Its first line is the bus's address.
    std::FILE* pOut = fdopen(afd[0], "r");
    QVERIFY(pOut);
    char szLine[1024] = {};
    const bool bRead = std::fgets(szLine, sizeof szLine, pOut) != nullptr;
    std::fclose(pOut);
    QVERIFY2(bRead, "dbus-daemon printed no address");
    m_strAddress = QString::fromLatin1(szLine).trimmed();
    QVERIFY(!m_strAddress.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_strAddress.toLatin1());
}

void CLauncherEntryTest::cleanupTestCase()
{
    if (m_pidDaemon > 0) {
        kill(m_pidDaemon, SIGTERM);
        waitpid(m_pidDaemon, nullptr, 0);
    }
}

void CLauncherEntryTest::runShowsOnTheLauncher_data()
{
    QTest::addColumn<QStringList>("listDeviceArgs");
    QTest::addColumn<QString>("strBox");         // the run's box, or empty: CANCEL mid-transfer
    QTest::addColumn<bool>("bLookAway");         // another window is activated while the box waits
    QTest::addColumn<QList<CUpdate>>("listExpected");

    const CUpdate hidden;
    // Three blocks: the bar runs from 1 to 3.
    QTest::newRow("programmed") << QStringList {"--runs", "1"} << "Download Successful" << false
                                << QList<CUpdate> {hidden, {true, 0.0, false}, {true, 0.5, false}, {true, 1.0, false}, hidden};
    // The second block is refused three times: the transfer fails at it. A launcher has no error
    // look: the failure's box hides the progress, and asks for attention while nobody sees it.
    QTest::newRow("transfer failed, box seen") << QStringList {"--nak-block", "2", "--nak-first", "3"} << "XMODEM Download Failure" << false
                                               << QList<CUpdate> {hidden, {true, 0.0, false}, {true, 0.5, false}, hidden};
    QTest::newRow("transfer failed, box waits unseen")
        << QStringList {"--nak-block", "2", "--nak-first", "3"} << "XMODEM Download Failure" << true
        << QList<CUpdate> {hidden, {true, 0.0, false}, {true, 0.5, false}, hidden, {false, 0.0, true}, hidden};
    // The device never acknowledges the first block: CANCEL while it waits.
    QTest::newRow("cancelled") << QStringList {"--never-ack"} << QString() << false
                               << QList<CUpdate> {hidden, {true, 0.0, false}, hidden};
}

void CLauncherEntryTest::runShowsOnTheLauncher()
{
    QFETCH(QStringList, listDeviceArgs);
    QFETCH(QString, strBox);
    QFETCH(bool, bLookAway);
    QFETCH(QList<CUpdate>, listExpected);

    CListener listener(m_strAddress);
    QVERIFY(listener.m_bConnected);

    CScratchWorkDir scratch;
    const QString strBoot = scratch.WriteFile("kestrobin.sdb", 777, 7);
    scratch.WriteFile("fw.spb", 2500, 3);
    std::vector<std::string> vecArgs;
    for (const QString& strArg : listDeviceArgs)
        vecArgs.push_back(strArg.toStdString());
    vecArgs.insert(vecArgs.end(), {"--bootloader", strBoot.toStdString(), "--out",
                                   (scratch.Path() + "/received.bin").toStdString(), "--idle-timeout", "120"});
    CSimProcess device(SIMDEV_PATH, WithShortWaits(std::move(vecArgs)));
    CScopedEnv env("TARNWICK_COM1", device.SlavePath());

    QWidget widgetElsewhere;  // the window the technician has turned to
    {
        CLoaderDlg dlg;
        QVERIFY(ShowActive(dlg));
        QTest::keyClicks(dlg.m_edFirmware, "fw.spb");

        bool bUrgentSeen = false;
        bool bBackToBox = false;
        CBoxCloser closer([&](QMessageBox* pBox) {
            if (!bLookAway)
                return;
            widgetElsewhere.show();
            widgetElsewhere.activateWindow();
            bUrgentSeen = QTest::qWaitFor([&] { return !listener.m_listUpdates.isEmpty() && listener.m_listUpdates.last().bUrgent; }, 10000);
            // Back to the box: it no longer waits unseen.
            pBox->activateWindow();
            bBackToBox = QTest::qWaitFor([&] { return QApplication::activeWindow() == pBox; }, 10000);
        });
        QTest::mouseClick(Button(dlg, IDC_PROGRAM), Qt::LeftButton);

        if (strBox.isEmpty()) {
            // "Sending packet 1" shows before the block's progress is set: CANCEL waits for the
            // launcher to have shown that progress, or a quick one would leave it unsent.
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(listener.m_listUpdates.cbegin(), listener.m_listUpdates.cend(),
                                                 [](const CUpdate& u) { return u.bProgressVisible; }),
                                     60000);
            QTest::mouseClick(Button(dlg, IDC_CANCEL_DL), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!IsDownloadBusy(), 30000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(closer.m_listBoxes.size(), 1, 120000);
            QCOMPARE(closer.m_listBoxes.front().strText, strBox);
            QTRY_VERIFY_WITH_TIMEOUT(!IsDownloadBusy(), 30000);
        }
        QCOMPARE(bUrgentSeen, bLookAway);
        QCOMPARE(bBackToBox, bLookAway);
        QTRY_VERIFY_WITH_TIMEOUT(listener.m_listUpdates.size() >= listExpected.size(), 10000);
    }
    // Nothing more once the dialog has gone: it had shown nothing since.
    QTest::qWait(200);
    QCOMPARE(Described(listener.m_listUpdates), Described(listExpected));
    QVERIFY2(listener.m_listProblems.isEmpty(), qPrintable(listener.m_listProblems.join('\n')));
}

QTEST_MAIN(CLauncherEntryTest)
#include "launcher_entry_test.moc"
