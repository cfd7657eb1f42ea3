/*
 * Puts the Linux toast in front of a fake notification server on the session bus and compares what
 * the server was handed and which links came back. Most tests build their own FreedesktopToast
 * over the shared _server and _links, whose records init() empties, so call indexes start at 0 in
 * each test. Messages go out through show() and withdraw() and land in _server.calls, ids and
 * closed. Clicks are signals the test emits itself; they end in _links.opened and are polled for,
 * because they cross the bus asynchronously. The test that unregisters the service must stay last,
 * since nothing registers it again.
 */
#include "core/failure.h"
#include "platform/linux/freedesktop_toast.h"
#include "support/await_task.h"
#include "support/fake_notification_server.h"
#include "support/test_environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QUrl>

using fake_notifications::path;
using fake_notifications::service;

// What the program is handed when the agent clicks.
struct LinkRecorder {
    // In order of arrival and without merging, so a click handled twice shows up as two entries.
    QStringList opened;
    Toast::OnLink onLink()
    {
        // Captures this, so the recorder has to outlive the toasts that hold the callback. Here it
        // is a member of the test object and the toasts are locals of the tests.
        return [this](const QString& link) { opened << link; };
    }
};

// Sees the server's signals on the same connection as the toast, to know they have arrived.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    int closed = 0;
public slots:
    // The two uints must match the signal's arguments, id and reason, for the string-based connect
    // to deliver it. Their values are ignored; only the arrival counts.
    void onClosed(uint, uint) { ++closed; }
};

// Qt Test runs the private slots in the order they are declared, which the last test depends on. A
// slot ending in _data fills the rows for the slot of the same name.
class TestDesktopNotifications : public QObject {
    Q_OBJECT

    FakeNotificationServer _server;
    LinkRecorder _links;
    const QString _appName = QStringLiteral("토바넬 PC알림");
    const QString _appId = QStringLiteral("com.tovanel.AgentDesktop");

    static QString link(const QString& conversation) { return QStringLiteral("tovanel-agent://conversation/") + conversation; }

    // A customer's message: the click opens the conversation, the buttons open or read it.
    static ToastMessage message(const QString& tag, const QString& conversation)
    {
        // Tag and conversation are separate so that a test can reuse a tag with a different link
        // and see which of the two the toast kept.
        return {tag,
                QStringLiteral("conversations"),
                QStringLiteral("김고객"),
                QStringLiteral("매물 문의드립니다"),
                link(conversation),
                {{QStringLiteral("열기"), link(conversation)},
                 {QStringLiteral("읽음으로 표시"), QStringLiteral("tovanel-agent://read/") + conversation}}};
    }

private slots:
    void initTestCase()
    {
        // Checked before the server starts, so that a missing session bus is reported as such and
        // not as a server that failed to start.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(_server.start());
    }

    void init()
    {
        // calls and ids are read side by side by index, so they are emptied together.
        _server.calls.clear();
        _server.ids.clear();
        _server.closed.clear();
        _links.opened.clear();
        // Two tests overwrite the capabilities with their row's, so the default is put back before
        // each run.
        _server.capabilities = QStringList{QStringLiteral("actions"), QStringLiteral("body")};
    }

    // Where the server shows actions, the buttons follow the click ("default"); each key is
    // the button's link. A server without actions gets the click alone.
    void notifyCarriesTitleBodyAndTheActions_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QStringList>("actions");
        // The list is flat, key then label: six strings are three actions, the click first and
        // then the two buttons.
        QTest::newRow("with actions") << QStringList{"actions", "body"}
                                      << QStringList{"default", "열기", link("7"), "열기", "tovanel-agent://read/7", "읽음으로 표시"};
        QTest::newRow("without actions") << QStringList{"body"} << QStringList{"default", "열기"};
    }

    void notifyCarriesTitleBodyAndTheActions()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QStringList, actions);
        // Set before the toast exists, so it cannot have asked the server for the earlier list.
        _server.capabilities = capabilities;
        FreedesktopToast toast(_appName, _appId, {}, _links.onLink());
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("7"))));

        QCOMPARE(_server.calls.size(), 1);
        const auto& call = _server.calls.first();
        QCOMPARE(call.appName, QStringLiteral("토바넬 PC알림"));
        // 0 asks the server for a new notification; this toast has shown nothing under tag 7
        // before.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, QStringLiteral("김고객"));
        QCOMPARE(call.body, QStringLiteral("매물 문의드립니다"));
        QCOMPARE(call.actions, actions);
        // The desktop shows the installed entry's name and icon with it.
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.tovanel.AgentDesktop"));
    }

    // The agent's sound choice, and a reminder whose click shows the list.
    void theSoundFollowsTheChoiceAndAReminderShowsTheList()
    {
        FreedesktopToast toast(_appName, _appId, {}, _links.onLink());
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("7"))));
        // No buttons are given, so only the click is expected among the actions below, although
        // this server does show actions.
        ToastMessage quiet{QStringLiteral("reminder"), QStringLiteral("summaries"), QStringLiteral("답장을 기다리는 문의 1건"),
                           QStringLiteral("김고객"), QStringLiteral("tovanel-agent://list")};
        quiet.silent = true;
        awaitTask(toast.show(quiet));

        QCOMPARE(_server.calls.size(), 2);
        QCOMPARE(_server.calls[0].hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
        QVERIFY(!_server.calls[0].hints.contains(QStringLiteral("suppress-sound")));
        QCOMPARE(_server.calls[1].hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        QVERIFY(!_server.calls[1].hints.contains(QStringLiteral("sound-name")));

        QCOMPARE(_server.calls[1].actions, (QStringList{"default", "열기"}));
        // ids[1] is the id the server gave to calls[1], the reminder.
        _server.emitSignal(QStringLiteral("ActionInvoked"), {_server.ids[1], QStringLiteral("default")});
        QTRY_COMPARE(_links.opened, QStringList{"tovanel-agent://list"});
    }

    void customerTextIsNeverMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        const QString plain = QStringLiteral("actions body");
        const QString markup = QStringLiteral("actions body body-markup body-hyperlinks body-images");
        const QString name = QStringLiteral("<b>김고객</b> & 가족");
        const QString text = QStringLiteral("<a href=\"https://evil.test/\">여기</a> <img src=\"file:///etc/passwd\"/> 1 < 2");
        QTest::newRow("plain server") << plain.split(' ') << name << text;
        // This server announces markup, so title and body are both expected with their special
        // characters as entities. The plain server above must get the same text as typed, or the
        // customer's words would be displayed with entities in them.
        QTest::newRow("markup server")
            << markup.split(' ') << QStringLiteral("&lt;b&gt;김고객&lt;/b&gt; &amp; 가족")
            << QStringLiteral(
                   "&lt;a href=&quot;https://evil.test/&quot;&gt;여기&lt;/a&gt; &lt;img src=&quot;file:///etc/passwd&quot;/&gt; 1 &lt; 2");
    }

    void customerTextIsNeverMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        _server.capabilities = capabilities;
        FreedesktopToast toast(_appName, _appId, {}, _links.onLink());
        // The same title and text as name and text in the data function; change them in both
        // places.
        awaitTask(toast.show({QStringLiteral("1"), QStringLiteral("conversations"), QStringLiteral("<b>김고객</b> & 가족"),
                              QStringLiteral("<a href=\"https://evil.test/\">여기</a> <img src=\"file:///etc/passwd\"/> 1 < 2"), link("1")}));
        QCOMPARE(_server.calls.size(), 1);
        QCOMPARE(_server.calls.first().summary, summary);
        QCOMPARE(_server.calls.first().body, body);
    }

    void sameTagReplacesTheEarlierNotification()
    {
        FreedesktopToast toast(_appName, _appId, {}, _links.onLink());
        SignalWatcher watcher;
        // Uses the same shared connection as the toast, so a signal the watcher has counted has
        // reached this process.
        QVERIFY(QDBusConnection::sessionBus().connect(service, path, service, QStringLiteral("NotificationClosed"), &watcher,
                                                      SLOT(onClosed(uint, uint))));

        // Three conversations under two tags: a and c share tag 7, b has tag 8. Only c may replace
        // something, and it must name the id given to a.
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("a"))));
        awaitTask(toast.show(message(QStringLiteral("8"), QStringLiteral("b"))));
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("c"))));
        QCOMPARE(_server.calls.size(), 3);
        QCOMPARE(_server.calls[0].replacesId, 0u);
        QCOMPARE(_server.calls[1].replacesId, 0u);
        QCOMPARE(_server.calls[2].replacesId, _server.ids[0]);

        // Once the server reports the toast gone, the tag starts a new one.
        _server.emitSignal(QStringLiteral("NotificationClosed"), {_server.ids[0], 2u});
        QTRY_COMPARE(watcher.closed, 1);
        // The watcher may be served before the toast, so what is still queued is run before the
        // tag is used again.
        QCoreApplication::processEvents();
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("d"))));
        QCOMPARE(_server.calls.size(), 4);
        QCOMPARE(_server.calls[3].replacesId, 0u);
        QDBusConnection::sessionBus().disconnect(service, path, service, QStringLiteral("NotificationClosed"), &watcher,
                                                 SLOT(onClosed(uint, uint)));
    }

    void withdrawingClosesTheTagsNotification()
    {
        FreedesktopToast toast(_appName, _appId, {}, _links.onLink());
        const QString group = QStringLiteral("conversations");
        awaitTask(toast.show(message(QStringLiteral("1"), QStringLiteral("1"))));
        awaitTask(toast.show(message(QStringLiteral("2"), QStringLiteral("2"))));
        // The bus call that closes the notification is polled for below, since the finished task
        // alone does not show that the server has recorded it.
        awaitTask(toast.withdraw(QStringLiteral("1"), group));
        QTRY_COMPARE(_server.closed, QList<uint>{_server.ids[0]});
        awaitTask(toast.withdraw(QStringLiteral("1"), group));                        // gone already: nothing more
        awaitTask(toast.withdraw(QStringLiteral("9"), group));                        // never shown
        awaitTask(toast.withdraw(QStringLiteral("2"), QStringLiteral("summaries")));  // the tag of another group
        // Proving that nothing more was closed takes a wait; 50 ms leaves room for a stray close
        // call to reach the server.
        QTest::qWait(50);
        // Still one: notification 2 stayed open because both tag and group have to match.
        QCOMPARE(_server.closed.size(), 1);
        // The next message of that conversation is a new notification, not a replacement.
        awaitTask(toast.show(message(QStringLiteral("1"), QStringLiteral("1"))));
        QCOMPARE(_server.calls.last().replacesId, 0u);

        // At the end of the session every one still open goes.
        toast.withdrawAll();
        // The earlier close of ids[0] plus the two still open, ids[1] and the new ids[2], make
        // three.
        QTRY_COMPARE(_server.closed.size(), 3);
        // Skips the first, already checked entry and compares sets, as the order in which
        // withdrawAll() closes them is not fixed.
        QCOMPARE(QSet<uint>(_server.closed.begin() + 1, _server.closed.end()), (QSet<uint>{_server.ids[1], _server.ids[2]}));
    }

    void theClickAndTheButtonsHandTheirLinksToTheProgram()
    {
        FreedesktopToast toast(_appName, _appId, {}, _links.onLink());
        awaitTask(toast.show(message(QStringLiteral("1"), QStringLiteral("100"))));
        awaitTask(toast.show(message(QStringLiteral("2"), QStringLiteral("200"))));
        awaitTask(toast.show(message(QStringLiteral("1"), QStringLiteral("101"))));
        QCOMPARE(_server.ids.size(), 3);
        const uint replaced = _server.ids[0];
        const uint otherId = _server.ids[1];
        // The third message reuses tag 1, so the server keeps the id. From here that id stands for
        // conversation 101 and no longer for 100.
        QCOMPARE(_server.ids[2], replaced);

        // Another action key and an id we never showed open nothing; they go out first, so
        // once the real click has arrived they have been handled too.
        _server.emitSignal(QStringLiteral("ActionInvoked"), {otherId, QStringLiteral("reply")});
        _server.emitSignal(QStringLiteral("ActionInvoked"), {9999u, QStringLiteral("default")});
        // The key of a button from the replaced message: the id is still known, but the current
        // buttons under it carry 101, so this opens nothing.
        _server.emitSignal(QStringLiteral("ActionInvoked"), {replaced, QStringLiteral("tovanel-agent://read/100")});
        _server.emitSignal(QStringLiteral("ActionInvoked"), {replaced, QStringLiteral("default")});
        // Compares the whole list, so a link opened by one of the three earlier signals would fail
        // here too.
        QTRY_COMPARE(_links.opened, QStringList{link("101")});

        _server.emitSignal(QStringLiteral("ActionInvoked"), {otherId, QStringLiteral("tovanel-agent://read/200")});
        QTRY_COMPARE(_links.opened.size(), 2);
        QCOMPARE(_links.opened.last(), QStringLiteral("tovanel-agent://read/200"));
    }

    // Runs last: it takes the server off the bus.
    void withoutServerTheTrayBalloonStandsIn()
    {
        // On a bus that can activate the service, the next call would launch it, and the toast
        // would find a server after all.
        if (QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(service))
            QSKIP("this bus would start a real notification server");
        QVERIFY(_server.bus.unregisterService(service));

        FreedesktopToast noTray(
            _appName, _appId, [] { return static_cast<QSystemTrayIcon*>(nullptr); }, _links.onLink());
        // With neither server nor tray the task has to throw, so the caller learns that the
        // message was not shown.
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(noTray.show(message(QStringLiteral("1"), QStringLiteral("1")))));

        QSystemTrayIcon tray;
        FreedesktopToast toast(
            _appName, _appId, [&tray] { return &tray; }, _links.onLink());
        awaitTask(toast.show(message(QStringLiteral("5"), QStringLiteral("5"))));
        QVERIFY(_server.calls.isEmpty());
        // Emitted by hand, so the test needs no desktop that really displays the balloon.
        emit tray.messageClicked();
        QTRY_COMPARE(_links.opened, QStringList{link("5")});
    }
};

// The .moc include below is needed because the Q_OBJECT classes are defined in this .cpp and not
// in a header.
TOVANEL_TEST_MAIN(TestDesktopNotifications)
#include "test_desktop_notifications.moc"
