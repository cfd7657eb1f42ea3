/*
 * Starts the program as a process of its own and drives it from outside: typing and clicks go
 * through an automation channel, the backend is a scripted peer, and notifications land in a fake
 * server. The peer, the remote config and the notification server live as long as the class, while
 * init() gives each run a new home directory, a reset peer and a keyring without the access token.
 * A test scripts the answers and stores the token before start(), because the program uses both
 * while it launches. Afterwards it reads the program's state, the peer's record, the keyring and
 * the settings file, mostly by polling, as the other process works at its own pace.
 */
#include "platform/keychain_secret_store.h"
#include "platform/package_info.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/fake_notification_server.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/running_program.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

// Asked at launch only when a token is stored; the route test counts these requests.
const QString checkPath = QStringLiteral("/api/check");
const QString recentPath = QStringLiteral("/api/v1/message/chat/notifications/recent");

// The second number is the id that notifications and links refer to, the last one the unread
// messages. A payload for 303 therefore belongs to the third row here.
QJsonArray threeReadConversations()
{
    return {conversationRow(11, 301, QStringLiteral("김민지"), 0), conversationRow(12, 302, QStringLiteral("이준호"), 0),
            conversationRow(13, 303, QStringLiteral("박서연"), 0)};
}

}  // namespace

// The real executable from start to stop: offscreen, on the private session bus of this test
// (with a keyring and a notification server), with settings of its own, against the peer.
class TestEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // Built on a reference to *_peer and declared after it, so it is destroyed first.
    std::unique_ptr<RemoteConfigFixture> _remoteConfig;
    FakeNotificationServer _notifications;
    // Opened under the program's own package name, so the test and the program see the same
    // entries.
    KeychainSecretStore _keyring{PackageInfo::current().packageName};
    std::unique_ptr<QTemporaryDir> _home;
    QProcessEnvironment _programEnvironment;

    // Call it once the answers, the stored token and the environment are in place. A failed
    // automation connection does not stop it: the program's output is printed, and the caller's
    // waitForRoute() is left to fail the test.
    std::unique_ptr<RunningProgram> start(const QStringList& arguments = {})
    {
        auto program = std::make_unique<RunningProgram>(_home->path(), _programEnvironment, QString(), arguments);
        if (!program->connectAutomation())
            qWarning().noquote() << program->output();
        return program;
    }

    // Opens the settings anew for each lookup, because the program, another process, writes the
    // file in the meantime. A missing key gives an invalid QVariant, which the logout test waits
    // for.
    QVariant setting(const QString& key) { return QSettings(RunningProgram::settingsFile(_home->path()), QSettings::IniFormat).value(key); }

    // Leaves what an earlier sign-in would have: the token in the keyring and the user's ids in
    // the settings file. Whether the token counts as valid is decided by the answer scripted for
    // the check.
    void storeValidToken()
    {
        awaitTask(_keyring.write(QStringLiteral("accessToken"), QStringLiteral("stored-token")));
        // A local, so its destructor writes the file before the caller goes on to start the
        // program.
        QSettings settings(RunningProgram::settingsFile(_home->path()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("userIdIndex"), QStringLiteral("7"));
        settings.setValue(QStringLiteral("userId"), QStringLiteral("agent"));
    }

    // Counts requests by exact path. Callers that expect exactly one rely on init() having reset
    // the peer.
    int requestsTo(const QString& path)
    {
        int count = 0;
        for (const QJsonValue& request : _peer->requests())
            count += request["path"] == path ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        // The server has to own its name on the bus before a program starts; the fixture needs the
        // peer, and useBackend() points the programs at it last.
        QVERIFY(_notifications.start());
        _peer = std::make_unique<Peer>();
        _remoteConfig = std::make_unique<RemoteConfigFixture>(*_peer);
        QVERIFY(_remoteConfig->isValid());
        RunningProgram::useBackend(*_peer);
    }

    void init()
    {
        _peer->reset();
        // Index i in calls and in ids means the same notification, so both are emptied together.
        _notifications.calls.clear();
        _notifications.ids.clear();
        // A new directory means no settings from the run before. The programs of earlier tests are
        // gone by now, since each was a local of its test.
        _home = std::make_unique<QTemporaryDir>();
        // A browser that only notes what it was asked to open.
        const QString bin = QDir(_home->path()).filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile browser(QDir(bin).filePath(QStringLiteral("xdg-open")));
        QVERIFY(browser.open(QIODevice::WriteOnly));
        // Appends its first argument as one line to a file named opened next to the script, and
        // opens nothing.
        browser.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        browser.close();
        // A file just created is not executable, and without this bit it could not be run as a
        // command.
        browser.setPermissions(browser.permissions() | QFileDevice::ExeOwner);
        _programEnvironment = QProcessEnvironment();
        // The directory goes in front, so this xdg-open is found before the system's; the rest of
        // PATH stays usable. BROWSER names the same script.
        _programEnvironment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        _programEnvironment.insert(QStringLiteral("BROWSER"), QDir(bin).filePath(QStringLiteral("xdg-open")));
        // The keyring is not part of the home directory and outlives it, so a token left by the
        // previous test has to be removed here.
        awaitTask(_keyring.remove(QStringLiteral("accessToken")));
        // Scripted for all tests, as each start of the program posts to it.
        _peer->scriptJson("POST", "/api/v1/logging", 200, envelope("1000"));
    }

    void theFirstRouteFollowsTheStoredTokenAndTheRequiredVersion_data()
    {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<QString>("checkCode");
        QTest::addColumn<QString>("requiredVersion");
        QTest::addColumn<QString>("route");
        // The codes stay empty where they play no part: without a token the check is never asked.
        QTest::newRow("no stored token") << false << QString() << QString() << "/login";
        QTest::newRow("valid token") << true << "1000" << QString() << "/notification";
        QTest::newRow("token renewed at start") << true << "1111" << QString() << "/notification";
        QTest::newRow("token refused") << true << "1002" << QString() << "/login";
        QTest::newRow("version above ours") << true << "1000"
                                            << "99.0.0"
                                            << "/update";
        // A required version equal to the running one is enough; only a higher one leads to the
        // update screen.
        QTest::newRow("version at ours") << true << "1000" << PackageInfo::current().version << "/notification";
    }

    void theFirstRouteFollowsTheStoredTokenAndTheRequiredVersion()
    {
        QFETCH(bool, hasToken);
        QFETCH(QString, checkCode);
        QFETCH(QString, requiredVersion);
        QFETCH(QString, route);
        if (hasToken)
            storeValidToken();
        // Only code 1111 brings a user along. Its index 8 differs from the stored 7, so finding 8
        // in the settings later proves that the answer was saved.
        _peer->scriptJson("GET", checkPath, 200,
                          envelope(checkCode, checkCode == "1111" ? QJsonValue(user(8, "renewed-token")) : QJsonValue()));
        _peer->scriptJson("GET", recentPath, 200, envelope("1000", threeReadConversations()));
        // In the other rows nothing is scripted for the remote config, and the route has to be
        // found without a required version.
        if (!requiredVersion.isEmpty()) {
            _remoteConfig->expect();
            _remoteConfig->serveTemplate(RemoteConfigFixture::templateWith(
                {{"prod", QJsonObject{{"requiredVersion", requiredVersion}, {"downloadPath", _peer->baseUrl() + "setup.exe"}}}}));
        }

        auto program = start();
        QVERIFY2(program->waitForRoute(route), program->output());
        // One check with a token and none without, also where the route ends at the update screen.
        QCOMPARE(requestsTo(checkPath), hasToken ? 1 : 0);
        if (checkCode == "1111") {
            QCOMPARE(awaitTask(_keyring.read(QStringLiteral("accessToken"))), QStringLiteral("renewed-token"));
            QCOMPARE(setting(QStringLiteral("userIdIndex")).toString(), QStringLiteral("8"));
        }
        // Every start is logged, signed in or not.
        QTRY_COMPARE(requestsTo(QStringLiteral("/api/v1/logging")), 1);
    }

    void aLoginTypedIntoTheScreenReachesTheList()
    {
        // The answer's token and index 7 are looked up again below in the keyring, the settings
        // and the real-time join.
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(7, "login-token")));
        _peer->scriptJson("GET", recentPath, 200, envelope("1000", threeReadConversations()));
        auto program = start();
        QVERIFY2(program->waitForRoute("/login"), program->output());

        // Controls are addressed by name, and ok tells that the step was carried out; the outcome
        // shows later, in the route and the state.
        QCOMPARE(program->request({{"op", "type"}, {"target", "userId"}, {"text", "agent"}})["ok"], true);
        QCOMPARE(program->request({{"op", "type"}, {"target", "password"}, {"text", "secret"}})["ok"], true);
        QCOMPARE(program->request({{"op", "click"}, {"target", "loginButton"}})["ok"], true);

        QVERIFY2(program->waitForRoute("/notification"), program->output());
        // The names come in the order of the backend's answer, as no conversation has anything
        // unread.
        QTRY_COMPARE(program->memberNames(), (QStringList{"김민지", "이준호", "박서연"}));
        QCOMPARE(awaitTask(_keyring.read(QStringLiteral("accessToken"))), QStringLiteral("login-token"));
        QCOMPARE(setting(QStringLiteral("userIdIndex")).toString(), QStringLiteral("7"));
        // The real-time connection joins as the agent who just signed in.
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        // The id is the user index, and the join carries it as a string.
        QCOMPARE(_peer->realtime()["joins"][0]["args"][0]["id"], "7");
    }

    void aNotificationIsMergedShownAndReadThenTheAgentLogsOut()
    {
        storeValidToken();
        _peer->scriptJson("GET", checkPath, 200, envelope("1000"));
        _peer->scriptJson("GET", recentPath, 200, envelope("1000", threeReadConversations()));
        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1101"}, {"message", "m"}});
        auto program = start();
        QVERIFY2(program->waitForRoute("/notification"), program->output());
        // An event emitted before the program has joined would have nobody to reach, so the join
        // is awaited first.
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);

        _peer->control("POST", "realtime/emit",
                       {{"event", "NOTIFICATION"}, {"args", QJsonArray{notificationPayload(303, "방문 가능할까요?")}}});
        // The payload's 303 is the third row, which gets merged and moves to the top instead of
        // showing up as a fourth.
        QTRY_COMPARE(program->memberNames(), (QStringList{"박서연", "김민지", "이준호"}));
        QCOMPARE(program->state()["rows"][0]["unreadCount"], 1);
        QCOMPARE(program->state()["icon"], WindowService::notificationIcon);
        QTRY_COMPARE(_notifications.calls.size(), 1);
        // The title comes from the payload's name, not from the list, where this conversation has
        // another.
        QCOMPARE(_notifications.calls[0].summary, QStringLiteral("고객"));
        QCOMPARE(_notifications.calls[0].body, QStringLiteral("방문 가능할까요?"));

        // Row 0 is now the conversation just moved up. Clicking it reads it, and with nothing else
        // unread the icon goes back to normal.
        QCOMPARE(program->request({{"op", "clickRow"}, {"row", 0}})["ok"], true);
        QTRY_COMPARE(program->state()["icon"], WindowService::normalIcon);
        QCOMPARE(program->state()["rows"][0]["unreadCount"], 0);

        // Opens the menu first, because the logout entry is inside it.
        QCOMPARE(program->request({{"op", "click"}, {"target", "menuButton"}})["ok"], true);
        QCOMPARE(program->request({{"op", "click"}, {"target", "logout"}})["ok"], true);
        QVERIFY2(program->waitForRoute("/login"), program->output());
        // The keys are removed without waiting, so the login screen may come first.
        QTRY_COMPARE(awaitTask(_keyring.read(QStringLiteral("accessToken"))), std::nullopt);
        QTRY_VERIFY(!setting(QStringLiteral("userIdIndex")).isValid());
        QTRY_VERIFY(!setting(QStringLiteral("userId")).isValid());
    }

    void anUnreadConversationIsRemindedAndAQuietSpellSummedUp()
    {
        storeValidToken();
        // A minute of 50 ms: the default ten-minute reminder comes after half a second.
        _programEnvironment.insert(QStringLiteral("TOVANEL_REMINDER_MINUTE_SECONDS"), QStringLiteral("0.05"));
        _peer->scriptJson("GET", checkPath, 200, envelope("1000"));
        _peer->scriptJson("GET", recentPath, 200,
                          envelope("1000", QJsonArray{conversationRow(11, 301, QStringLiteral("김민지"), 2),
                                                      conversationRow(12, 302, QStringLiteral("이준호"), 0)}));
        auto program = start();
        QVERIFY2(program->waitForRoute("/notification"), program->output());
        // Counts conversations, not messages: the first row has two unread messages and still
        // makes 1.
        QTRY_COMPARE(program->state()["unreadCount"], 1);
        // Looks notifications up by title, because reminders keep coming every half second and
        // make positions in calls unreliable.
        const auto callsTitled = [this](const QString& summary) {
            QList<FakeNotificationServer::Call> found;
            for (const auto& call : std::as_const(_notifications.calls))
                if (call.summary == summary)
                    found << call;
            return found;
        };
        // The first list raises nothing; the reminder comes through the notification server.
        QTRY_VERIFY_WITH_TIMEOUT(!callsTitled(QStringLiteral("답장을 기다리는 문의 1건")).isEmpty(), 10000);
        // Takes the first match; more than one may have arrived by now.
        const auto reminder = callsTitled(QStringLiteral("답장을 기다리는 문의 1건")).constFirst();
        QCOMPARE(reminder.body, QStringLiteral("김민지"));
        QCOMPARE(reminder.hints.value(QStringLiteral("sound-name")), QStringLiteral("message-new-instant"));
        // Its click shows the window with the list.
        QCOMPARE(program->request({{"op", "click"}, {"target", "close"}})["ok"], true);
        QTRY_COMPARE(program->state()["windowVisible"], false);
        // The reminder may have been sent several times, and the test does not know which id the
        // program currently holds. It clicks them all, using the shared index of calls and ids.
        for (int i = 0; i < _notifications.calls.size(); ++i)
            if (_notifications.calls[i].summary == reminder.summary)
                _notifications.emitSignal(QStringLiteral("ActionInvoked"), {_notifications.ids[i], QStringLiteral("default")});
        QTRY_VERIFY2(program->state()["windowVisible"].toBool(), qPrintable(program->output()));

        // 방해 금지 from the tray: the message is counted, not told, until it is turned off.
        QCOMPARE(program->request({{"op", "menu"}, {"action", "doNotDisturb"}})["ok"], true);
        QTRY_COMPARE(program->state()["doNotDisturb"], true);
        // Taken only after the program reports the quiet mode as on, so reminders sent before that
        // do not disturb the comparison.
        const qsizetype toldBefore = _notifications.calls.size();
        _peer->control("POST", "realtime/emit", {{"event", "NOTIFICATION"}, {"args", QJsonArray{notificationPayload(302, "주차 되나요?")}}});
        // The message for 302 makes the second conversation unread, so the state goes from 1 to 2
        // although nothing is shown.
        QTRY_COMPARE(program->state()["unreadCount"], 2);
        QTest::qWait(1500);  // three reminder intervals
        // Neither the new message nor a reminder for the older unread conversation may have been
        // sent.
        QCOMPARE(_notifications.calls.size(), toldBefore);
        QCOMPARE(program->request({{"op", "menu"}, {"action", "doNotDisturb"}})["ok"], true);
        QTRY_VERIFY(!callsTitled(QStringLiteral("방해 금지 중 받은 문의")).isEmpty());
        // Sums up only what came during the quiet time: one message in one conversation. The two
        // unread messages from the start are left out.
        QCOMPARE(callsTitled(QStringLiteral("방해 금지 중 받은 문의")).constFirst().body, QStringLiteral("대화 1개, 메시지 1건"));
    }

    void aSecondStartHandsOverAndExitsZero()
    {
        auto first = start();
        QVERIFY2(first->waitForRoute("/login"), first->output());
        // Shares home directory and environment with the first. Built directly and not by start(),
        // which would try to connect automation to a process that is about to exit.
        RunningProgram second(_home->path(), _programEnvironment);
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The first copy prints the arguments it was handed, here just the program's name, which
        // shows that the handover arrived.
        QTRY_VERIFY(first->output().contains(R"(["tovanel_agent_desktop"])"));
        // The second copy must end before it shows any screen of its own.
        QVERIFY(!second.output().contains("route:"));
    }

    // A click on a toast where the desktop opens our links itself (the desktop entry's %u): a
    // copy started with the link hands it over and ends; the running copy opens or reads the
    // conversation, and shows its list for a link that leads nowhere. Started with a link and
    // no copy running, the program opens it once the list is there.
    void aLinkOpensOrReadsItsConversationRunningOrNot_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("link");
        // What remains on conversation 302, which starts with 2 unread messages: 0 once opened or
        // read, 2 where the link leads nowhere.
        QTest::addColumn<int>("unreadLeft");
        QTest::addColumn<QString>("consoleLine");  // empty: none, and the window stays as it was
        // The offscreen platform opens no browser: that the page is opened with the token of the
        // moment is test_notification_view_model's to show.
        QTest::newRow("open") << true << "tovanel-agent://conversation/302" << 0 << QString();
        QTest::newRow("read") << true << "tovanel-agent://read/302" << 0 << QString();
        QTest::newRow("malformed") << true << "tovanel-agent://conversation/302/x" << 2
                                   << "App.openLink: not a link of this program: tovanel-agent://conversation/302/x";
        // Well formed, so it passes the parser, but the list has no 999; the complaint therefore
        // comes from the view model and not from App.
        QTest::newRow("not in the list") << true << "tovanel-agent://read/999" << 2
                                         << "NotificationViewModel._onOpenConversationLink: 목록에 없는 대화입니다 (consultingId 999)";
        QTest::newRow("open, not running") << false << "tovanel-agent://conversation/302" << 0 << QString();
        QTest::newRow("read, not running") << false << "tovanel-agent://read/302" << 0 << QString();
    }

    void aLinkOpensOrReadsItsConversationRunningOrNot()
    {
        QFETCH(bool, running);
        QFETCH(QString, link);
        QFETCH(int, unreadLeft);
        QFETCH(QString, consoleLine);
        storeValidToken();
        _peer->scriptJson("GET", checkPath, 200, envelope("1000"));
        _peer->scriptJson("GET", recentPath, 200,
                          envelope("1000", QJsonArray{conversationRow(11, 301, QStringLiteral("김민지"), 1),
                                                      conversationRow(12, 302, QStringLiteral("이준호"), 2)}));
        // Without a running copy the link goes on the command line of the only program; otherwise
        // a second copy brings it below.
        auto program = start(running ? QStringList{} : QStringList{link});
        QVERIFY2(program->waitForRoute("/notification"), program->output());
        if (running) {
            // Waits until both unread conversations are listed, so that the link meets a filled
            // list. The window is then closed, to make visible whether the link brings it back.
            QTRY_COMPARE(program->state()["unreadCount"], 2);
            QCOMPARE(program->request({{"op", "click"}, {"target", "close"}})["ok"], true);
            QTRY_COMPARE(program->state()["windowVisible"], false);
            RunningProgram second(_home->path(), _programEnvironment, QString(), {link});
            QVERIFY(second.waitForExit());
            QCOMPARE(second.exitCode(), 0);
            QVERIFY(!second.output().contains("route:"));
        }
        // Row 1 is conversation 302. Where 2 is expected this holds before the link is even
        // handled, so those rows are settled by the console line further down.
        QTRY_COMPARE(program->state()["rows"][1]["unreadCount"].toInt(), unreadLeft);
        // The other conversation keeps its one unread message; a link touches only its own.
        QCOMPARE(program->state()["rows"][0]["unreadCount"].toInt(), 1);
        if (consoleLine.isEmpty()) {
            // Gives a window that should not appear the time to do so.
            QTest::qWait(200);
            // A running copy had its window closed and it stays closed; a program just started
            // shows its window as usual.
            QCOMPARE(program->state()["windowVisible"].toBool(), !running);
            return;
        }
        QTRY_VERIFY2(program->output().contains(consoleLine.toUtf8()), program->output());
        // Here the window that was closed has to come back, with the list in it.
        QTRY_COMPARE(program->state()["windowVisible"], true);
    }

    void theTrayShowsTheWindowOpensItsMenuAndEndsTheProgram()
    {
        auto program = start();
        QVERIFY2(program->waitForRoute("/login"), program->output());
        // Closing only hides the window; the process goes on, as the next requests to it show.
        QCOMPARE(program->request({{"op", "click"}, {"target", "close"}})["ok"], true);
        QTRY_COMPARE(program->state()["windowVisible"], false);

        // The primary press brings the window back, the secondary one opens the menu.
        QCOMPARE(program->request({{"op", "tray"}, {"press", "primary"}})["ok"], true);
        QTRY_COMPARE(program->state()["windowVisible"], true);
        QCOMPARE(program->request({{"op", "tray"}, {"press", "secondary"}})["ok"], true);
        QTRY_COMPARE(program->state()["trayMenuVisible"], true);

        // Leaving by the menu has to be an orderly end with code 0, not a crash or a kill, which
        // the two checks on the exit tell apart.
        QCOMPARE(program->request({{"op", "menu"}, {"action", "exit"}})["ok"], true);
        QVERIFY(program->waitForExit());
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
    }
};

TOVANEL_TEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
