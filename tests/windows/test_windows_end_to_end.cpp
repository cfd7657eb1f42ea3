#include "platform/keychain_secret_store.h"
#include "platform/package_info.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/running_program.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

const QString recentPath = QStringLiteral("/api/v1/message/chat/notifications/recent");

}  // namespace

// The real Windows executable under Wine, on Wine's own desktop (the Windows platform plugin,
// not offscreen): its tray, its named pipe, its Credential Manager and registry, against the
// peer on the Linux side of loopback. Qt's tray icon reports what it asks of the shell on the
// "qt.qpa.trayicon" logging category, which is how the test sees the notification.
class TestWindowsEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::unique_ptr<RemoteConfigFixture> _remoteConfig;
    KeychainSecretStore _credentials{PackageInfo::current().packageName};
    std::unique_ptr<QTemporaryDir> _home;
    QProcessEnvironment _programEnvironment;

    std::unique_ptr<RunningProgram> start(const QStringList& arguments = {})
    {
        auto program = std::make_unique<RunningProgram>(_home->path(), _programEnvironment, QString(), arguments);
        if (!program->connectAutomation(60000))
            qWarning().noquote() << program->output();
        return program;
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
        // Every case starts as on a PC where the program never ran.
        awaitTask(_credentials.remove(QStringLiteral("accessToken")));
        QFile::remove(RunningProgram::windowsSettingsFile());
        _programEnvironment = QProcessEnvironment();
        _programEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
        _programEnvironment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        _programEnvironment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.trayicon.debug=true"));
    }

    void theAgentSignsInAndANotificationReachesTheTray()
    {
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(7, "login-token")));
        _peer->scriptJson("GET", recentPath, 200,
                          envelope("1000", QJsonArray{conversationRow(11, 301, QStringLiteral("김민지"), 0),
                                                      conversationRow(12, 302, QStringLiteral("이준호"), 0)}));
        auto program = start();
        QVERIFY2(program->waitForRoute("/login", 60000), program->output());

        QCOMPARE(program->request({{"op", "type"}, {"target", "userId"}, {"text", "agent"}})["ok"], true);
        QCOMPARE(program->request({{"op", "type"}, {"target", "password"}, {"text", "secret"}})["ok"], true);
        QCOMPARE(program->request({{"op", "click"}, {"target", "loginButton"}})["ok"], true);
        QVERIFY2(program->waitForRoute("/notification"), program->output());
        QTRY_COMPARE_WITH_TIMEOUT(program->memberNames(), (QStringList{"김민지", "이준호"}), 20000);
        // The token went to the Credential Manager, the ID to the settings file.
        QCOMPARE(awaitTask(_credentials.read(QStringLiteral("accessToken"))), QStringLiteral("login-token"));
        QCOMPARE(QSettings(RunningProgram::windowsSettingsFile(), QSettings::IniFormat).value(QStringLiteral("userIdIndex")).toString(),
                 QStringLiteral("7"));
        QTRY_COMPARE_WITH_TIMEOUT(_peer->realtime()["joins"].toArray().size(), 1, 20000);

        _peer->control("POST", "realtime/emit",
                       {{"event", "NOTIFICATION"}, {"args", QJsonArray{notificationPayload(302, "방문 가능할까요?")}}});
        QTRY_COMPARE_WITH_TIMEOUT(program->memberNames(), (QStringList{"이준호", "김민지"}), 20000);
        QCOMPARE(program->state()["icon"], WindowService::notificationIcon);
        QTRY_VERIFY2_WITH_TIMEOUT(program->output().contains("showMessage"), program->output(), 20000);
        // Qt writes console lines in the system's code page: 949, a Korean Windows's, under
        // scripts/windows test.
        const QString output = QString::fromLocal8Bit(program->output());
        QVERIFY2(output.contains(QStringLiteral("방문 가능할까요?")), qPrintable(output));
    }

    void aSecondCopyHandsOverThroughThePipeAndEndsWithZero()
    {
        auto first = start();
        QVERIFY2(first->waitForRoute("/login", 60000), first->output());
        RunningProgram second(_home->path(), _programEnvironment);
        QVERIFY(second.waitForExit(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first->output().contains(R"(["tovanel_agent_desktop"])"), 20000);
        QVERIFY(!second.output().contains("route:"));
    }

    // What Windows does with a click on a toast: it starts the program with the toast's link.
    // Started so while a copy runs, the new copy hands the link over the pipe and ends with 0,
    // and the running copy reads the conversation; a link that is not ours shows the window.
    void aLinkFromAToastReachesTheRunningCopy()
    {
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(7, "login-token")));
        _peer->scriptJson("GET", recentPath, 200,
                          envelope("1000", QJsonArray{conversationRow(11, 301, QStringLiteral("김민지"), 1),
                                                      conversationRow(12, 302, QStringLiteral("이준호"), 2)}));
        auto program = start();
        QVERIFY2(program->waitForRoute("/login", 60000), program->output());
        QCOMPARE(program->request({{"op", "type"}, {"target", "userId"}, {"text", "agent"}})["ok"], true);
        QCOMPARE(program->request({{"op", "type"}, {"target", "password"}, {"text", "secret"}})["ok"], true);
        QCOMPARE(program->request({{"op", "click"}, {"target", "loginButton"}})["ok"], true);
        QTRY_COMPARE_WITH_TIMEOUT(program->state()["unreadCount"], 2, 20000);

        RunningProgram read(_home->path(), _programEnvironment, QString(), {QStringLiteral("tovanel-agent://read/302")});
        QVERIFY(read.waitForExit(60000));
        QCOMPARE(read.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(program->state()["rows"][1]["unreadCount"].toInt(), 0, 20000);
        QCOMPARE(program->state()["rows"][0]["unreadCount"].toInt(), 1);

        QCOMPARE(program->request({{"op", "click"}, {"target", "close"}})["ok"], true);
        QTRY_COMPARE(program->state()["windowVisible"], false);
        RunningProgram other(_home->path(), _programEnvironment, QString(), {QStringLiteral("tovanel-agent://elsewhere/1")});
        QVERIFY(other.waitForExit(60000));
        QCOMPARE(other.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(program->state()["windowVisible"], true, 20000);
        QVERIFY2(program->output().contains("App.openLink: not a link of this program: tovanel-agent://elsewhere/1"), program->output());
    }
};

TOVANEL_TEST_MAIN(TestWindowsEndToEnd)
#include "test_windows_end_to_end.moc"
