#include "platform/linux/xdg_autostart.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/running_program.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

namespace {

// The third value, with .service added, is also the file name of the units written below. The two
// have to stay the same, or the entry would find no unit.
const PackageInfo package{QStringLiteral("토바넬 PC알림"), QStringLiteral("tovanel_agent_desktop"), QStringLiteral("com.tovanel.AgentDesktop"),
                          QStringLiteral("1.0.0")};

// Creates the missing parent folders first and replaces a file that is already there. A short
// write counts as a failure. Empty text leaves an empty file and gives true, which the tests use
// for the manager's socket.
bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Gives the first Exec line's value with its escapes left as written, so "Exec=/usr/bin/a" gives
// "/usr/bin/a"; an entry without such a line gives an empty string.
QString execLine(const QString& entry)
{
    for (const QString& line : entry.split(u'\n')) {
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    }
    return {};
}

}  // namespace

// On Linux the user's systemd brings the program back: its unit restarts it after a crash or a
// hang and not after an exit with 0, and the autostart entry starts that unit where it can.
// There is no user manager to start here, so what it would see is shown instead: how the
// program ends, the unit as systemd reads it, and the entry's choice.
class TestLinuxRestart : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // Built on the peer, so it stands after it: members are destroyed in reverse order, and the
    // peer outlives the fixture.
    std::unique_ptr<RemoteConfigFixture> _remoteConfig;

private slots:
    // Qt Test runs this once before the other tests and runs none of them if it fails. The peer
    // has to exist before the fixture, and useBackend has to come before a program is started.
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        _remoteConfig = std::make_unique<RemoteConfigFixture>(*_peer);
        QVERIFY(_remoteConfig->isValid());
        RunningProgram::useBackend(*_peer);
    }

    void theUnitRestartsAfterAFailureWithinItsSession()
    {
        QFile unit(QStringLiteral(TOVANEL_USER_UNIT));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(unit.readAll());
        // Whole lines are compared, so "StartLimitBurst=30" or a commented-out line would not pass
        // for the one wanted. The section a line stands in is not looked at here.
        for (const char* line : {"Restart=on-failure", "PartOf=graphical-session.target", "After=graphical-session.target",
                                 "StartLimitIntervalSec=600", "StartLimitBurst=3", "ExecStart=" TOVANEL_INSTALLED_EXECUTABLE})
            QVERIFY2(text.split(u'\n').contains(QString::fromUtf8(line)), line);

        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        // The text checks above have run by now, so a machine without the tool still gets those.
        if (analyze.isEmpty())
            QSKIP("no systemd-analyze to read the unit as systemd does");
        // As systemd reads it, with the executable the tests built (verify checks that it exists).
        QTemporaryDir folder;
        QDir().mkpath(folder.filePath(QStringLiteral("runtime")));
        // A runtime folder has to belong to its owner alone, and mkpath leaves the permissions to
        // the umask.
        QFile(folder.filePath(QStringLiteral("runtime")))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The copy keeps the unit's file name, because systemd takes the unit's name and type from
        // it.
        const QString copy = folder.filePath(QFileInfo(unit).fileName());
        QVERIFY(writeFile(copy, QString(text)
                                    .replace(QStringLiteral("ExecStart=" TOVANEL_INSTALLED_EXECUTABLE),
                                             QStringLiteral("ExecStart=" TOVANEL_AGENT_EXECUTABLE))
                                    .toUtf8()));
        QProcess verify;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
        verify.setProcessEnvironment(environment);
        // The manual page it names comes with the package, not with the tests' build.
        verify.start(analyze, {QStringLiteral("--user"), QStringLiteral("--man=no"), QStringLiteral("verify"), copy});
        QVERIFY(verify.waitForFinished(60000));
        // A warning need not change the exit code, so both streams are collected and any output
        // fails the test as well.
        const QByteArray complaints = verify.readAllStandardError() + verify.readAllStandardOutput();
        QCOMPARE(verify.exitCode(), 0);
        QVERIFY2(complaints.trimmed().isEmpty(), complaints);
    }

    void theAutostartEntryStartsTheUnitWhereTheSessionHasSystemd_data()
    {
        QTest::addColumn<bool>("managerRuns");
        // The unit's executable in the user's own folder and in the package's, empty for none.
        QTest::addColumn<QString>("userUnit");
        QTest::addColumn<QString>("packageUnit");
        QTest::addColumn<bool>("startsTheUnit");
        // The rows follow one rule: the unit is started only if the manager runs and the first
        // unit found, the user's before the package's, names this very path. A user's unit for
        // another copy therefore hides a fitting one from the package.
        const QString ours = QStringLiteral("/usr/bin/tovanel_agent_desktop");
        QTest::newRow("no user manager") << false << QString() << ours << false;
        QTest::newRow("no unit") << true << QString() << QString() << false;
        QTest::newRow("the unit runs another copy") << true << QString() << "/opt/other/tovanel_agent_desktop" << false;
        QTest::newRow("the user's own unit runs another copy") << true << "/opt/other/tovanel_agent_desktop" << ours << false;
        QTest::newRow("the package's unit") << true << QString() << ours << true;
        QTest::newRow("the user's own unit for this copy") << true << ours << QString() << true;
    }

    void theAutostartEntryStartsTheUnitWhereTheSessionHasSystemd()
    {
        QFETCH(bool, managerRuns);
        QFETCH(QString, userUnit);
        QFETCH(QString, packageUnit);
        QFETCH(bool, startsTheUnit);
        QTemporaryDir root;
        const QString socket = root.filePath(QStringLiteral("runtime/systemd/private"));
        // An empty file at the socket's path is enough to count as a running manager; without one
        // the path does not exist.
        if (managerRuns)
            QVERIFY(writeFile(socket, {}));
        // The order carries meaning: the user's folder comes first, so its unit wins over the
        // package's.
        const QStringList folders{root.filePath(QStringLiteral("config/systemd/user")), root.filePath(QStringLiteral("usr/lib/systemd/user"))};
        for (const auto& [folder, executable] : {std::pair{folders[0], userUnit}, std::pair{folders[1], packageUnit}}) {
            if (!executable.isEmpty())
                QVERIFY(writeFile(QDir(folder).filePath(QStringLiteral("com.tovanel.AgentDesktop.service")),
                                  "[Service]\nType=exec\nExecStart=" + executable.toUtf8() + "\nRestart=on-failure\n"));
        }
        const XdgAutostart autostart(package, QStringLiteral("/usr/bin/tovanel_agent_desktop"), {socket, folders});
        // In the expected script the semicolon lets the start go ahead even if the import of the
        // session's variables fails. The program itself runs only if the start fails, and exec
        // then puts it in the shell's place.
        const QString exec = startsTheUnit ? QStringLiteral(
                                 "/bin/sh -c \"systemctl --user import-environment DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_SESSION_TYPE "
                                 "XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS; systemctl --user start com.tovanel.AgentDesktop.service "
                                 "|| exec '/usr/bin/tovanel_agent_desktop'\"")
                                           : QStringLiteral("/usr/bin/tovanel_agent_desktop");
        QCOMPARE(execLine(autostart.entry()), exec);
    }

    // What the entry runs where the unit cannot start (its restarts spent, say): the program
    // itself, as without systemd.
    void theEntryStartsTheProgramWhereTheUnitDoesNotStart()
    {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        // The apostrophe in the folder's name tests the quoting, since the script puts the
        // program's path between single quotes.
        const QString program = root.filePath(QStringLiteral("opt/it's/tovanel_agent_desktop"));
        QVERIFY(writeFile(QDir(bin).filePath(QStringLiteral("systemctl")), "#!/bin/sh\n[ \"$2\" != start ]\n"));
        QVERIFY(writeFile(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n"));
        // writeFile sets no execute permission, and the shell has to run both files.
        for (const QString& path : {QDir(bin).filePath(QStringLiteral("systemctl")), program})
            QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socket = root.filePath(QStringLiteral("runtime/systemd/private"));
        QVERIFY(writeFile(socket, {}));
        const QString units = root.filePath(QStringLiteral("units"));
        QVERIFY(writeFile(QDir(units).filePath(QStringLiteral("com.tovanel.AgentDesktop.service")),
                          "[Service]\nExecStart=" + program.toUtf8() + "\n"));
        const XdgAutostart autostart(package, program, {socket, {units}});
        // Without a unit the entry would name the program directly, and the test would never reach
        // the fallback.
        QVERIFY(!autostart.systemdUnit().isEmpty());
        // The Exec line's words, as a desktop reads them: /bin/sh, -c and the script.
        const QString exec = execLine(autostart.entry());
        const QString prefix = QStringLiteral("/bin/sh -c \"");
        QVERIFY2(exec.startsWith(prefix) && exec.endsWith(u'"'), qPrintable(exec));
        QString script = exec.mid(prefix.size(), exec.size() - prefix.size() - 1);
        // The literal's eight backslashes are four characters: one backslash of the script,
        // escaped for the quoted argument and doubled again for the entry's string value.
        script.replace(QStringLiteral("\\\\\\\\"), QStringLiteral("\\"));
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin + u':' + environment.value(QStringLiteral("PATH")));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(shell.waitForFinished(20000));
        QVERIFY2(QFileInfo::exists(root.filePath(QStringLiteral("opt/it's/started"))), shell.readAllStandardError());
    }

    // systemd restarts after a signal or an exit code other than 0: a crash and a hang end the
    // program so, the agent's own exit does not.
    void aCrashAndAHangEndTheProgramAsSystemdRestartsIt_data()
    {
        QTest::addColumn<QJsonObject>("request");
        // The signal that ends the program, or 0 where it exits by itself.
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("crash") << QJsonObject{{"op", "fault"}, {"kind", "crash"}} << int(SIGSEGV)
                               << QStringList{"Crashed: SIGSEGV on the UI thread; its backtrace:"};
        // A hang is ended by SIGABRT, so its output has the hang's line and the crash's as well.
        QTest::newRow("hang") << QJsonObject{{"op", "fault"}, {"kind", "hang"}} << int(SIGABRT)
                              << QStringList{"Hung: the UI thread has not turned its event loop for",
                                             "Crashed: SIGABRT on the UI thread; its backtrace:"};
        QTest::newRow("the tray's exit") << QJsonObject{{"op", "menu"}, {"action", "exit"}} << 0 << QStringList{};
    }

    void aCrashAndAHangEndTheProgramAsSystemdRestartsIt()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, signal);
        QFETCH(QStringList, lines);
        _peer->reset();
        // Scripted after the reset and before the start, so the answer is ready when the program
        // first posts there.
        _peer->scriptJson("POST", "/api/v1/logging", 200, envelope("1000"));
        QTemporaryDir home;
        QProcessEnvironment environment;
        // Five seconds leave the hang row ample room within the 60 that waitForExit allows.
        environment.insert(QStringLiteral("TOVANEL_HANG_SECONDS"), QStringLiteral("5"));
        RunningProgram program(home.path(), environment);
        QVERIFY2(program.connectAutomation(), program.output());
        QVERIFY2(program.waitForRoute(QStringLiteral("/login")), program.output());
        // The exit is chosen from the tray's menu, so a secondary press on the icon comes first;
        // the fault rows need no menu.
        if (request["op"] == "menu")
            QCOMPARE(program.request({{"op", "tray"}, {"press", "secondary"}})["ok"], true);
        QCOMPARE(program.request(request)["ok"], true);
        QVERIFY2(program.waitForExit(60000), program.output());
        QCOMPARE(program.exitStatus(), signal ? QProcess::CrashExit : QProcess::NormalExit);
        // After a signal the exit code is the signal's number: the crash row expects CrashExit
        // with 11, the tray's row NormalExit with 0.
        QCOMPARE(program.exitCode(), signal);
        const QByteArray output = program.output();
        for (const QString& line : lines)
            QVERIFY2(output.contains(line.toUtf8()), output);
        // The backtrace names the program's own frames.
        if (signal)
            QVERIFY2(output.contains("tovanel_agent_desktop("), output);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
TOVANEL_TEST_MAIN(TestLinuxRestart)
#include "test_linux_restart.moc"
