#include "platform/crash_report.h"
#include "platform/keychain_secret_store.h"
#include "platform/log_folder.h"
#include "platform/package_info.h"
#include "platform/supervisor.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/running_program.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <windows.h>
#include <tlhelp32.h>

namespace {

const QByteArray restarted = "starting it again (restart ";

// Ends the supervisor's child from outside, as Task Manager's "end process" does: exit code 1.
bool endChildOf(qint64 supervisor)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool ended = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !ended; more = Process32NextW(snapshot, &entry)) {
        if (qint64(entry.th32ParentProcessID) != supervisor)
            continue;
        if (const HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            ended = TerminateProcess(child, 1) && WaitForSingleObject(child, 10000) == WAIT_OBJECT_0;
            CloseHandle(child);
        }
    }
    CloseHandle(snapshot);
    return ended;
}

QStringList dumps()
{
    return QDir(logFolder()).entryList({QStringLiteral("crash-*.dmp")}, QDir::Files, QDir::Name);
}

}  // namespace

// The real Windows executable under its supervisor (the Run value's and the installer's
// start): started again after a crash or a hang, three times in 10 minutes at most, never after
// an exit with 0; each crash leaves a minidump beside the log, the newest five kept.
class TestWindowsRestart : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::unique_ptr<RemoteConfigFixture> _remoteConfig;
    KeychainSecretStore _credentials{PackageInfo::current().packageName};
    std::unique_ptr<QTemporaryDir> _home;
    QProcessEnvironment _environment;

    std::unique_ptr<RunningProgram> startSupervised()
    {
        auto program = std::make_unique<RunningProgram>(_home->path(), _environment, QString(), QStringList{superviseArgument});
        if (!program->connectAutomation(60000))
            qWarning().noquote() << program->output();
        return program;
    }

    static QByteArray log()
    {
        QFile file(QDir(logFolder()).filePath(QStringLiteral("agent.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void removeDumps()
    {
        for (const QString& name : QDir(logFolder()).entryList({QStringLiteral("crash-*")}, QDir::Files))
            QFile::remove(QDir(logFolder()).filePath(name));
    }

private slots:
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        _remoteConfig = std::make_unique<RemoteConfigFixture>(*_peer);
        QVERIFY(_remoteConfig->isValid());
        RunningProgram::useBackend(*_peer);
    }

    void init()
    {
        _peer->reset();
        _peer->scriptJson("POST", "/api/v1/logging", 200, envelope("1000"));
        _home = std::make_unique<QTemporaryDir>();
        // Signed out, as on a PC where the program never ran: every copy shows "/login".
        awaitTask(_credentials.remove(QStringLiteral("accessToken")));
        QFile::remove(RunningProgram::windowsSettingsFile());
        _environment = QProcessEnvironment();
        _environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // Long enough for Wine's start of a program, which is no hang.
        _environment.insert(QStringLiteral("TOVANEL_HANG_SECONDS"), QStringLiteral("5"));
        removeDumps();
        QFile::remove(QDir(logFolder()).filePath(QStringLiteral("agent.log")));
    }

    void cleanup() { removeDumps(); }

    void aCrashOrAHangIsRestartedWithAMinidump_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("exitCode");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("hang") << "hang" << QByteArray("0xc0000194") << QByteArray("Hung: the UI thread has not turned its event loop for");
        QTest::newRow("crash") << "crash" << QByteArray("0xc0000005") << QByteArray("Crashed: exception 0xc0000005 at 0x");
    }

    void aCrashOrAHangIsRestartedWithAMinidump()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, exitCode);
        QFETCH(QByteArray, line);
        // Five of an earlier day, and a file of the same beginning that is not ours.
        QVERIFY(QDir().mkpath(logFolder()));
        QStringList earlier;
        for (int i = 1; i <= keptDumps; ++i) {
            earlier << QStringLiteral("crash-20240101-0000%1-000.dmp").arg(i, 2, 10, QLatin1Char('0'));
            QFile dump(QDir(logFolder()).filePath(earlier.last()));
            QVERIFY(dump.open(QIODevice::WriteOnly));
        }
        QFile notOurs(QDir(logFolder()).filePath(QStringLiteral("crash-notes.txt")));
        QVERIFY(notOurs.open(QIODevice::WriteOnly));
        notOurs.close();

        auto program = startSupervised();
        QVERIFY2(program->waitForRoute(QStringLiteral("/login"), 60000), program->output());
        QCOMPARE(program->request({{"op", "fault"}, {"kind", kind}})["ok"], true);
        // Read in the log, which is where the agent's support reads it. (Under Wine the test's
        // pipe from the supervisor sometimes stays silent after a first run in this process,
        // though the supervisor writes.) Wine takes half a minute for the minidump.
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("(exit code " + exitCode + "); " + restarted + "1 of 3"), log(), 120000);
        QVERIFY2(program->reconnectAutomation(60000), program->output());
        QVERIFY2(program->waitForRoute(QStringLiteral("/login"), 60000), program->output());

        const QStringList kept = dumps();
        QCOMPARE(kept.size(), keptDumps);
        QVERIFY2(!kept.contains(earlier.first()), qPrintable(kept.join(u' ')));
        QCOMPARE(kept.mid(0, keptDumps - 1), earlier.mid(1));
        QVERIFY(QFileInfo(QDir(logFolder()).filePath(kept.last())).size() > 0);
        QVERIFY(QFileInfo::exists(notOurs.fileName()));
        QVERIFY2(log().contains(line) && log().contains("minidump " + kept.last().toUtf8()), log());
        notOurs.remove();

        // The agent's own exit afterwards ends the supervisor as well.
        QCOMPARE(program->request({{"op", "tray"}, {"press", "secondary"}})["ok"], true);
        QCOMPARE(program->request({{"op", "menu"}, {"action", "exit"}})["ok"], true);
        QVERIFY2(program->waitForExit(60000), program->output());
        QCOMPARE(program->exitCode(), 0);
    }

    // Ended from outside (exit code 1) rather than crashed, which would write a minidump each
    // time, and Wine takes half a minute for one.
    void theFourthAbnormalEndInTenMinutesIsNotRestarted()
    {
        auto program = startSupervised();
        for (int restart = 1; restart <= 3; ++restart) {
            QVERIFY2(program->waitForRoute(QStringLiteral("/login"), 60000), program->output());
            QVERIFY(endChildOf(program->processId()));
            QTRY_VERIFY2_WITH_TIMEOUT(program->output().contains(restarted + QByteArray::number(restart) + " of 3"), program->output(), 60000);
            QVERIFY2(program->reconnectAutomation(60000), program->output());
        }
        QVERIFY2(program->waitForRoute(QStringLiteral("/login"), 60000), program->output());
        QVERIFY(endChildOf(program->processId()));
        QVERIFY2(program->waitForExit(60000), program->output());
        QCOMPARE(program->exitCode(), 1);
        QVERIFY2(program->output().contains("(exit code 0x00000001) after 3 restarts in 10 minutes; not starting it again"), program->output());
        QVERIFY2(log().contains("not starting it again"), log());
    }

    // The tray's exit, and a second copy that hands over to the running one: both end with 0,
    // and their supervisors with them.
    void anExitWithZeroIsNotRestarted()
    {
        auto first = startSupervised();
        QVERIFY2(first->waitForRoute(QStringLiteral("/login"), 60000), first->output());
        RunningProgram second(_home->path(), _environment, QString(), {superviseArgument});
        QVERIFY2(second.waitForExit(60000), second.output());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(!second.output().contains(restarted), second.output());

        QCOMPARE(first->request({{"op", "tray"}, {"press", "secondary"}})["ok"], true);
        QCOMPARE(first->request({{"op", "menu"}, {"action", "exit"}})["ok"], true);
        QVERIFY2(first->waitForExit(60000), first->output());
        QCOMPARE(first->exitCode(), 0);
        QVERIFY2(!first->output().contains(restarted), first->output());
        QVERIFY(dumps().isEmpty());
    }
};

TOVANEL_TEST_MAIN(TestWindowsRestart)
#include "test_windows_restart.moc"
