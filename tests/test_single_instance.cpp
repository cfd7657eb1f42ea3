#include "platform/local_single_instance.h"
#include "platform/single_instance_address.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Collects console lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() { _previous = qInstallMessageHandler(&ConsoleCapture::handle); }
    ~ConsoleCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }
    QtMessageHandler _previous;
};

// A copy of the real program, run in its own folders and pointed at nothing but a closed
// loopback port, sharing the runtime folder (and so the single-instance socket) given.
class ProgramCopy : public QProcess {
public:
    QByteArray output;

    ProgramCopy(const QString& runtimeDir, const QString& home, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(home));
        for (const char* setting : {"PROD_REALTOR_BASE_URL", "PROD_LOGIN_URL", "PROD_ADMIN_URL", "DEV_REALTOR_BASE_URL",
                                    "DEV_LOGIN_URL", "DEV_ADMIN_URL", "GUIDE_SITE_URL", "KAKAO_CHAT_URL", "REMOTE_CONFIG_BASE_URL"})
            environment.insert(QStringLiteral("TOVANEL_%1").arg(QLatin1String(setting)), QStringLiteral("http://127.0.0.1:9/"));
        for (const char* setting : {"PROD_SOCKET_BASE_URL", "DEV_SOCKET_BASE_URL"})
            environment.insert(QStringLiteral("TOVANEL_%1").arg(QLatin1String(setting)), QStringLiteral("http://127.0.0.1:9/socket.io"));
        environment.insert(QStringLiteral("TOVANEL_ENVIRONMENT"), QStringLiteral("prod"));
        environment.insert(QStringLiteral("TOVANEL_CREDENTIALS_FILE"), QDir(home).filePath(QStringLiteral("none.json")));
        setProcessEnvironment(environment);
        setProcessChannelMode(QProcess::MergedChannels);
        connect(this, &QProcess::readyRead, this, [this] { output += readAll(); });
        start(QStringLiteral(TOVANEL_AGENT_EXECUTABLE), arguments);
    }

    ~ProgramCopy() override
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

// A local socket is a file in the runtime folder, which a copy that crashed leaves behind;
// Windows' named pipe is not.
#ifdef Q_OS_WIN
constexpr bool socketIsAFile = false;
#else
constexpr bool socketIsAFile = true;
#endif

qint64 lockOwner(const QString& runtimeDir)
{
    QFile lock(QDir(runtimeDir).filePath(QStringLiteral("tovanel_agent_desktop.lock")));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    return lock.readLine().trimmed().toLongLong();
}

}  // namespace

// This test process is the running copy; real copies of the program start beside it.
class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir _runtime;
    QTemporaryDir _home;
    std::unique_ptr<WindowService> _service;

    QWidget* window() const { return _service->window(); }

private slots:
    void initTestCase()
    {
        QVERIFY(_runtime.isValid() && _home.isValid());
        qputenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8());
        _service = std::make_unique<WindowService>(std::make_unique<LocalSingleInstance>());
        awaitTask(_service->initialize());
        QTRY_VERIFY(window()->isVisible());
    }

    void socketIsTheOwnersOnly()
    {
        if (!socketIsAFile)
            QSKIP("the pipe's rights are checked with the other Windows facilities");
        const QFileInfo socket(SingleInstanceAddress::of(QStringLiteral("tovanel_agent_desktop")).serverName);
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    void laterCopyHandsOverAndEnds()
    {
        window()->showMinimized();
        QTRY_VERIFY(window()->isMinimized());
        // Another program has the focus meanwhile.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QTest::ignoreMessage(QtInfoMsg, "[\"tovanel_agent_desktop\"]");

        ProgramCopy later(_runtime.path(), _home.path());
        QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 60000);
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        // It ended inside the window service's start: nothing of the later start-up ran.
        QVERIFY2(!later.output.contains("route:"), later.output.constData());

        QTRY_VERIFY2(window()->isVisible() && !window()->isMinimized(), later.output.constData());
        QTRY_COMPARE(QApplication::activeWindow(), window());
    }

    void messageThatIsNotAListOfTextsIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("not JSON") << QByteArray("tovanel_agent_desktop");
        QTest::newRow("object") << QByteArray("{\"args\":[\"tovanel_agent_desktop\"]}");
        QTest::newRow("list of numbers") << QByteArray("[1,2]");
        QTest::newRow("mixed list") << QByteArray("[\"tovanel_agent_desktop\",2]");
        QTest::newRow("empty") << QByteArray();
    }

    void messageThatIsNotAListOfTextsIsIgnored()
    {
        QFETCH(QByteArray, message);
        window()->hide();
        ConsoleCapture console;
        ConsoleCapture::lines().clear();

        QLocalSocket socket;
        socket.connectToServer(SingleInstanceAddress::of(QStringLiteral("tovanel_agent_desktop")).serverName);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(message);
        socket.disconnectFromServer();

        QTRY_VERIFY(ConsoleCapture::lines().contains(QStringLiteral("SingleInstance: ignored a message that is not a JSON list of texts")));
        QCOMPARE(ConsoleCapture::lines().size(), 1);
        QVERIFY(!window()->isVisible());
    }

    void copyThatDiedLeavesNothingThatBlocks()
    {
        if (!socketIsAFile)
            QSKIP("a pipe goes with the process that made it");
        // Its own runtime folder: the program copies decide among themselves there.
        QTemporaryDir runtime;
        const QString socket = QDir(runtime.path()).filePath(QStringLiteral("tovanel_agent_desktop"));
        {
            ProgramCopy crashed(runtime.path(), _home.path());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) && lockOwner(runtime.path()) == crashed.processId(), 60000);
            crashed.kill();
            QVERIFY(crashed.waitForFinished());
        }
        QVERIFY(QFileInfo::exists(socket));

        ProgramCopy running(runtime.path(), _home.path());
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime.path()), running.processId(), 60000);
        ProgramCopy later(runtime.path(), _home.path());
        QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 60000);
        QCOMPARE(later.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(running.output.contains("[\"tovanel_agent_desktop\"]"), 30000);
        QCOMPARE(running.state(), QProcess::Running);
    }

    // Started by an update's installer while the old version still runs, waiting for it.
    void anUpdatedCopyTakesOverOnceTheOldOneEnds()
    {
        if (!socketIsAFile)
            QSKIP("copies here share the session's one pipe; the installer's test shows it");
        QTemporaryDir runtime;
        ProgramCopy old(runtime.path(), _home.path());
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime.path()), old.processId(), 60000);

        ProgramCopy updated(runtime.path(), _home.path(), {QStringLiteral("--after-update")});
        QTest::qWait(2000);
        QCOMPARE(updated.state(), QProcess::Running);
        QVERIFY(!old.output.contains("[\"tovanel_agent_desktop\"]"));

        old.kill();
        QVERIFY(old.waitForFinished());
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime.path()), updated.processId(), 30000);
        QCOMPARE(updated.state(), QProcess::Running);
    }

    void pipeNamesAreEachUsersAndSessionsOwn()
    {
        const QString name = QStringLiteral("tovanel_agent_desktop");
        const QString user = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
        const QString otherUser = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002");
        // The longest SID there is: an authority of 48 bits and 15 sub-authorities of 32.
        QString longest = QStringLiteral("S-1-0xFFFFFFFFFFFF");
        for (int i = 0; i < 15; ++i)
            longest += QStringLiteral("-4294967295");

        const QStringList names{SingleInstanceAddress::pipeName(name, user, 1), SingleInstanceAddress::pipeName(name, otherUser, 1),
                                SingleInstanceAddress::pipeName(name, user, 2),
                                SingleInstanceAddress::pipeName(name, longest, 4294967295u)};
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        for (const QString& pipe : names) {
            QVERIFY2(!pipe.contains(u'\\'), qPrintable(pipe));
            QVERIFY2((QStringLiteral("\\\\.\\pipe\\") + pipe).size() <= 256, qPrintable(pipe));
        }
    }

    // Someone else made the name first (on Windows, any account can take a pipe name), or
    // listening fails for another reason: the program runs anyway, without the guard.
    void aCopyThatCannotListenRunsWithoutTheGuard()
    {
        const QString name = QStringLiteral("tovanel_agent_desktop_taken");
        const QString path = SingleInstanceAddress::of(name).serverName;
#ifdef Q_OS_WIN
        // A pipe of one instance, as someone else's could be: Windows refuses to let us make the
        // first instance of it, and Wine, which lets FILE_FLAG_FIRST_PIPE_INSTANCE pass, finds
        // no instance left to make.
        const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + path).toStdWString();
        const HANDLE squatter = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
        QVERIFY(squatter != INVALID_HANDLE_VALUE);
        const auto closeSquatter = qScopeGuard([&] { CloseHandle(squatter); });
#else
        // Nothing can listen where a folder stands.
        QVERIFY(QDir().mkpath(path));
        const auto removeFolder = qScopeGuard([&] { QDir(path).removeRecursively(); });
#endif
        LocalSingleInstance guard;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SingleInstance.ensureSingleInstance failed, running "
                                                                             "without the guard: .*%1")
                                                                  .arg(QRegularExpression::escape(path))));
        awaitTask(guard.ensureSingleInstance(name, {name}, [](const QStringList&) {}));
    }

    // The uninstaller's copy: the running copy ends as its tray's exit item ends it, and the
    // asking copy ends with 0 once it has.
    void aQuitCopyEndsTheRunningOne()
    {
        if (!socketIsAFile)
            QSKIP("copies here share the session's one pipe with this test; the uninstaller's test shows it");
        QTemporaryDir runtime;
        ProgramCopy running(runtime.path(), _home.path());
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime.path()), running.processId(), 60000);

        ProgramCopy quit(runtime.path(), _home.path(), {QStringLiteral("--quit")});
        QTRY_COMPARE_WITH_TIMEOUT(quit.state(), QProcess::NotRunning, 60000);
        QCOMPARE(quit.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quit.exitCode(), 0);
        // It was gone by then: the lock frees only when it has ended.
        QTRY_COMPARE(running.state(), QProcess::NotRunning);
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
        QVERIFY2(running.output.contains("[\"tovanel_agent_desktop\",\"--quit\"]"), running.output.constData());
        QVERIFY2(!quit.output.contains("route:"), quit.output.constData());
    }

    void aQuitCopyWithNothingRunningStartsNothing()
    {
        if (!socketIsAFile)
            QSKIP("copies here share the session's one pipe with this test");
        QTemporaryDir runtime;
        QTemporaryDir home;
        ProgramCopy quit(runtime.path(), home.path(), {QStringLiteral("--quit")});
        QTRY_COMPARE_WITH_TIMEOUT(quit.state(), QProcess::NotRunning, 60000);
        QCOMPARE(quit.exitCode(), 0);
        QVERIFY2(!quit.output.contains("route:"), quit.output.constData());
        // Not even the launch at login, which every real start writes first.
        QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("config/autostart"))));
        // And it left the lock free for the next start.
        ProgramCopy next(runtime.path(), home.path());
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime.path()), next.processId(), 60000);
    }

    void cleanupTestCase() { _service.reset(); }
};

TOVANEL_TEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
