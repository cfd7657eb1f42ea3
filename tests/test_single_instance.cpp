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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Collects console lines while it lives.
class ConsoleCapture {
public:
    // While this is installed, messages bypass Qt Test's own handler, so QTest::ignoreMessage
    // cannot be combined with it. Nested captures must end in reverse order, as each puts back the
    // handler it found.
    ConsoleCapture() { _previous = qInstallMessageHandler(&ConsoleCapture::handle); }
    ~ConsoleCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines()
    {
        // Static because a Qt message handler is a plain function without an object. The lines
        // therefore outlive the capture, and a user has to clear them before starting.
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
    // Filled from readyRead, so it grows only while events are processed or a wait function runs;
    // the QTRY macros do the former.
    QByteArray output;

    // An empty `runtimeDir` leaves XDG_RUNTIME_DIR unset, so Qt looks in `temporaryDir` instead.
    ProgramCopy(const QString& runtimeDir, const QString& home, const QStringList& arguments = {}, const QString& temporaryDir = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (runtimeDir.isEmpty())
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        if (!temporaryDir.isEmpty())
            environment.insert(QStringLiteral("TMPDIR"), temporaryDir);
        // A sanitizer's report ends the copy as a crash, not with an exit code like ours.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":abort_on_error=1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(home));
        for (const char* setting : {"PROD_REALTOR_BASE_URL", "PROD_LOGIN_URL", "PROD_ADMIN_URL", "DEV_REALTOR_BASE_URL", "DEV_LOGIN_URL",
                                    "DEV_ADMIN_URL", "GUIDE_SITE_URL", "KAKAO_CHAT_URL", "REMOTE_CONFIG_BASE_URL"})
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
        // No copy outlives its test. Tests declare their temporary folders before the copies, so
        // the folders are removed only after this wait.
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
// Where this is false, the tests that inspect the socket file or need a separate group of copies
// skip themselves.
constexpr bool socketIsAFile = true;
#endif

// The runtime folder Qt falls back on in `temporaryDir` when XDG_RUNTIME_DIR is unset, made
// as Qt makes it.
QString qtFallbackRuntimeFolder(const QString& temporaryDir)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray temporary = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporaryDir));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QStandardPaths: XDG_RUNTIME_DIR not set")));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
    return folder;
}

// Reads the owner's process id from the first line of the lock file. A missing file, or a line
// that is not yet a number, gives 0, so callers poll until the expected id appears.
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
    // Shared by most copies as the place for their settings and cache; a test that checks what a
    // start writes there needs a folder of its own.
    QTemporaryDir _home;
    std::unique_ptr<WindowService> _service;

    // Valid only between initTestCase() and cleanupTestCase(), which create and release the
    // service.
    QWidget* window() const { return _service->window(); }

private slots:
    void initTestCase()
    {
        QVERIFY(_runtime.isValid() && _home.isValid());
        // Must precede the creation of the guard, whose socket belongs in this folder. The same
        // path goes to ProgramCopy when a copy is meant to find this process.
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
        QCOMPARE(socket.permissions()
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    void laterCopyHandsOverAndEnds()
    {
        // Minimised first, so that the restored window at the end can only come from the later
        // copy's message.
        window()->showMinimized();
        QTRY_VERIFY(window()->isMinimized());
        // Another program has the focus meanwhile.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        // The running copy prints the argument list it receives as JSON. Here that is the program
        // name alone, and the test fails if it never arrives.
        QTest::ignoreMessage(QtInfoMsg, "[\"tovanel_agent_desktop\"]");

        ProgramCopy later(_runtime.path(), _home.path());
        // A whole program has to start and end here, hence a limit far above the default of five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 60000);
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        // It ended inside the window service's start: nothing of the later start-up ran.
        QVERIFY2(!later.output.contains("route:"), later.output.constData());

        // Restoring and activating take effect through the event loop, so both are polled instead
        // of checked once.
        QTRY_VERIFY2(window()->isVisible() && !window()->isMinimized(), later.output.constData());
        QTRY_COMPARE(QApplication::activeWindow(), window());
    }

    void messageThatIsNotAListOfTextsIsIgnored_data()
    {
        // The rows go from no JSON at all, through the wrong top-level type, to lists with a wrong
        // element. One number beside a text is enough for refusal, and a connection closed without
        // a byte counts as a message too.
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
        // Hidden first, so that a message taken as valid would show itself by bringing the window
        // back.
        window()->hide();
        ConsoleCapture console;
        // The list still holds what earlier rows printed.
        ConsoleCapture::lines().clear();

        QLocalSocket socket;
        socket.connectToServer(SingleInstanceAddress::of(QStringLiteral("tovanel_agent_desktop")).serverName);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(message);
        // Qt writes out pending data before it closes the connection. In the empty row the close
        // is all that the other side notices.
        socket.disconnectFromServer();

        QTRY_VERIFY(ConsoleCapture::lines().contains(QStringLiteral("SingleInstance: ignored a message that is not a JSON list of texts")));
        // Exactly one line: the refusal is reported once, and no argument list is printed beside
        // it.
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
            // Waits for both the socket and the lock, so that the kill hits a copy that holds
            // everything it could leave behind.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) && lockOwner(runtime.path()) == crashed.processId(), 60000);
            // kill() gives the process no chance to tidy up, which is what a crash looks like.
            crashed.kill();
            QVERIFY(crashed.waitForFinished());
        }
        // Confirms the premise: without a leftover socket the rest would prove nothing.
        QVERIFY(QFileInfo::exists(socket));

        ProgramCopy running(runtime.path(), _home.path());
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime.path()), running.processId(), 60000);
        // The lock alone does not show that the new copy listens on the path of the old socket. A
        // third copy does: it must end with 0, and its arguments must appear in the second one's
        // output.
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
        // A fixed wait, because the next two checks are about things that must not happen: the
        // updated copy ending, or handing its arguments to the old one as an ordinary later copy
        // does.
        QTest::qWait(2000);
        QCOMPARE(updated.state(), QProcess::Running);
        QVERIFY(!old.output.contains("[\"tovanel_agent_desktop\"]"));

        old.kill();
        QVERIFY(old.waitForFinished());
        // Nothing restarts the updated copy; the same process must obtain the lock once the old
        // one is gone.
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
                                SingleInstanceAddress::pipeName(name, user, 2), SingleInstanceAddress::pipeName(name, longest, 4294967295u)};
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

    // Where XDG_RUNTIME_DIR is unset, Qt's fallback is a folder of a known name in the
    // temporary folder, which another local user can make first.
    void aCopyWithoutARuntimeFolderOfItsOwnRunsWithoutTheGuard_data()
    {
        QTest::addColumn<QString>("spoiled");
        QTest::newRow("another user's folder") << "owned by someone else";
        QTest::newRow("a folder open to others") << "mode 0755";
        QTest::newRow("a file in its place") << "a file";
    }

    void aCopyWithoutARuntimeFolderOfItsOwnRunsWithoutTheGuard()
    {
        if (!socketIsAFile)
            QSKIP("Windows has no runtime folder; the pipe is refused in aCopyThatCannotListenRunsWithoutTheGuard");
        QFETCH(QString, spoiled);
        QTemporaryDir temporary;
        QTemporaryDir home;
        const QString runtime = qtFallbackRuntimeFolder(temporary.path());
        QVERIFY(!runtime.isEmpty());
        if (spoiled == "a file") {
            QVERIFY(QDir(runtime).removeRecursively());
            QFile file(runtime);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (spoiled == "mode 0755") {
            QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                       | QFile::ReadOther | QFile::ExeOther));
        } else if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534"), runtime}) != 0) {
            QSKIP("only root can give a folder to someone else");
        }

        ProgramCopy copy({}, home.path(), {}, temporary.path());
        QTRY_VERIFY2_WITH_TIMEOUT(copy.output.contains("route:"), copy.output.constData(), 60000);
        QVERIFY2(copy.output.contains("SingleInstance.ensureSingleInstance failed, running without the guard: there is no "
                                      "per-user runtime folder for the single-instance socket"),
                 copy.output.constData());
        QVERIFY(!copy.output.contains("WindowService initialize failed"));
        QCOMPARE(copy.state(), QProcess::Running);
    }

    // A start-up that ends before the first screen (the guard cannot take its lock) ends with
    // 1, and not in a crash: the fonts that load on a worker meanwhile used to outlive the
    // application object. It is a race, lost most of the time, so a few starts.
    void anEarlyStartUpFailureEndsWithOneAndNoCrash()
    {
        if (!socketIsAFile)
            QSKIP("copies here share the session's one pipe with this test");
        QTemporaryDir top;
        QTemporaryDir home;
        // A runtime folder of ours whose path leaves no room for the lock's name within the
        // system's 4096 bytes: the lock fails at once, unlike a lock that is only taken.
        const QString lockName = QStringLiteral("/tovanel_agent_desktop.lock");
        QString runtime = top.path();
        while (runtime.size() + 1 + 250 + lockName.size() < 4096)
            runtime += u'/' + QString(250, u'd');
        runtime += u'/' + QString(4096 - runtime.size() - 1 - lockName.size() + 1, u'e');
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        for (int start = 1; start <= 5; ++start) {
            ProgramCopy copy(runtime, home.path());
            QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 60000);
            QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 1,
                     qPrintable(QStringLiteral("start %1: %2").arg(start).arg(QString::fromLocal8Bit(copy.output))));
            QVERIFY2(copy.output.contains("WindowService initialize failed: cannot take the single-instance lock"), copy.output.constData());
            QVERIFY2(!copy.output.contains("Sanitizer"), copy.output.constData());
        }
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
        // A normal exit with 0 shows that the running copy shut itself down rather than being
        // killed or crashing.
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
        // The request travels as an ordinary argument list: the running copy sees "--quit" behind
        // the program name.
        QVERIFY2(running.output.contains("[\"tovanel_agent_desktop\",\"--quit\"]"), running.output.constData());
        QVERIFY2(!quit.output.contains("route:"), quit.output.constData());
    }

    void aQuitCopyWithNothingRunningStartsNothing()
    {
        if (!socketIsAFile)
            QSKIP("copies here share the session's one pipe with this test");
        QTemporaryDir runtime;
        // Not the shared home, where the full starts of other tests may already have written the
        // autostart entry checked below.
        QTemporaryDir home;
        ProgramCopy quit(runtime.path(), home.path(), {QStringLiteral("--quit")});
        QTRY_COMPARE_WITH_TIMEOUT(quit.state(), QProcess::NotRunning, 60000);
        QCOMPARE(quit.exitCode(), 0);
        QVERIFY2(!quit.output.contains("route:"), quit.output.constData());
        // Not even the launch at login, which every real start writes first.
        QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("config/autostart"))));
        // And it left the lock free for the next start.
        ProgramCopy next(runtime.path(), home.path());
        // If the quit copy had left a lock that still counted as held, the next copy would not get
        // to write its own id here.
        QTRY_COMPARE_WITH_TIMEOUT(lockOwner(runtime.path()), next.processId(), 60000);
    }

    void cleanupTestCase()
    {
        _service.reset();
    }
};

TOVANEL_TEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
