/*
 * Drives FreedesktopToast over a session bus against a fake notification server and checks what
 * reaches the server and what a click opens. A message travels from show() to the server, which
 * records the call and the id it answered with; tests then send ActionInvoked or
 * NotificationClosed back with that id. Opened links end up in a recorder registered as the
 * handler for https. Server and recorder are shared by the slots, and init() empties their records
 * before each one. The order of the slots matters, since the last one takes the server's name off
 * the bus.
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

// Stands in for the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

// Sees the server's signals on the same connection as the toast, to know they have arrived.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    int closed = 0;
public slots:
    // The parameter types have to match the signature text given to SLOT() when the watcher is
    // connected, as that lookup happens by name at run time.
    void onClosed(uint, uint) { ++closed; }
};

class TestDesktopNotifications : public QObject {
    Q_OBJECT

    FakeNotificationServer _server;
    UrlRecorder _browser;

    // Builds a link that carries a recognisable token, which
    // notifyCarriesTitleBodyAndOneDefaultAction() searches for in the sent data. The page makes
    // links distinct, so a test can tell which message was opened.
    static QString signInLink(const QString& page)
    {
        return QStringLiteral("https://admin.tovanel.test/login-token?x-auth-token=SECRET-TOKEN&callback-url=https://admin.tovanel.test/%1").arg(page);
    }

    // The tag decides which earlier notification is replaced; the page only shapes the link. Title
    // and body are the same for every message built here.
    static ToastMessage message(const QString& tag, const QString& page)
    {
        return {tag, QStringLiteral("김고객"), QStringLiteral("매물 문의드립니다"), signInLink(page)};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(_server.start());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &_browser, "open");
    }

    // Clears the records but not _server.capabilities; a test that changes those puts them back
    // itself. Indexes such as calls[0] and ids[0] start from zero in each slot because of this.
    void init()
    {
        _server.calls.clear();
        _server.ids.clear();
        _server.closed.clear();
        _browser.opened.clear();
    }

    void notifyCarriesTitleBodyAndOneDefaultAction()
    {
        FreedesktopToast toast(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), {});
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("chat/7"))));

        QCOMPARE(_server.calls.size(), 1);
        const auto& call = _server.calls.first();
        QCOMPARE(call.appName, QStringLiteral("토바넬 PC알림"));
        // 0 asks the server for a new notification; another value names the one to replace.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, QStringLiteral("김고객"));
        QCOMPARE(call.body, QStringLiteral("매물 문의드립니다"));
        QCOMPARE(call.actions.size(), 2);  // key and label of one action
        QCOMPARE(call.actions.first(), QStringLiteral("default"));
        // The desktop shows the installed entry's name and icon with it.
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.tovanel.AgentDesktop"));
        // The sign-in link carries the access token: nothing of it may reach the server.
        QStringList sent{call.appName, call.appIcon, call.summary, call.body};
        sent << call.actions;
        for (const QVariant& hint : call.hints)
            sent << hint.toString();
        for (const QString& text : sent)
            QVERIFY2(!text.contains(QLatin1String("SECRET-TOKEN")) && !text.contains(QLatin1String("login-token")), qPrintable(text));
    }

    // The agent's sound choice, and a click that stays inside the program (a reminder shows
    // the window) instead of opening a page.
    void theSoundFollowsTheChoiceAndAClickMayRunTheProgramsOwnAction()
    {
        FreedesktopToast toast(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), {});
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("chat/7"))));
        // The link is left empty, so the click has nothing to open and onActivated is the whole
        // answer to it.
        ToastMessage quiet{QStringLiteral("reminder"), QStringLiteral("답장을 기다리는 문의 1건"), QStringLiteral("김고객"), {}};
        int shown = 0;
        quiet.onActivated = [&shown] { ++shown; };
        quiet.silent = true;
        awaitTask(toast.show(quiet));

        QCOMPARE(_server.calls.size(), 2);
        // The two hints exclude each other: a sounding message names a sound and has no
        // suppress-sound, a silent one the reverse.
        QCOMPARE(_server.calls[0].hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
        QVERIFY(!_server.calls[0].hints.contains(QStringLiteral("suppress-sound")));
        QCOMPARE(_server.calls[1].hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        QVERIFY(!_server.calls[1].hints.contains(QStringLiteral("sound-name")));

        _server.emitSignal(QStringLiteral("ActionInvoked"), {_server.ids[1], QStringLiteral("default")});
        QTRY_COMPARE(shown, 1);
        QVERIFY(_browser.opened.isEmpty());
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
        // A server without body-markup shows text literally, so the strings go out unchanged;
        // escaping would put entities before the reader.
        QTest::newRow("plain server") << plain.split(' ') << name << text;
        // With body-markup announced, both summary and body are escaped, and just once: the
        // ampersand of the name becomes one entity, while the ampersands that escaping itself
        // brings in stay as they are.
        QTest::newRow("markup server")
            << markup.split(' ') << QStringLiteral("&lt;b&gt;김고객&lt;/b&gt; &amp; 가족")
            << QStringLiteral("&lt;a href=&quot;https://evil.test/&quot;&gt;여기&lt;/a&gt; &lt;img src=&quot;file:///etc/passwd&quot;/&gt; 1 &lt; 2");
    }

    void customerTextIsNeverMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        // Set before the toast is built, so it holds whenever the toast asks for it.
        _server.capabilities = capabilities;
        FreedesktopToast toast(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), {});
        awaitTask(toast.show({QStringLiteral("1"), QStringLiteral("<b>김고객</b> & 가족"),
                              QStringLiteral("<a href=\"https://evil.test/\">여기</a> <img src=\"file:///etc/passwd\"/> 1 < 2"),
                              signInLink(QStringLiteral("x"))}));
        // Put back before the comparisons, because a failing QCOMPARE leaves the function at once
        // and later tests would inherit the changed list.
        _server.capabilities = QStringList{QStringLiteral("actions"), QStringLiteral("body")};
        QCOMPARE(_server.calls.size(), 1);
        QCOMPARE(_server.calls.first().summary, summary);
        QCOMPARE(_server.calls.first().body, body);
    }

    void sameTagReplacesTheEarlierNotification()
    {
        FreedesktopToast toast(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), {});
        SignalWatcher watcher;
        QVERIFY(QDBusConnection::sessionBus().connect(service, path, service, QStringLiteral("NotificationClosed"), &watcher,
                                                      SLOT(onClosed(uint, uint))));

        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("a"))));
        awaitTask(toast.show(message(QStringLiteral("8"), QStringLiteral("b"))));
        // Tags run 7, 8, 7: the third call names the first one's id, although another tag was
        // shown in between.
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("c"))));
        QCOMPARE(_server.calls.size(), 3);
        QCOMPARE(_server.calls[0].replacesId, 0u);
        QCOMPARE(_server.calls[1].replacesId, 0u);
        QCOMPARE(_server.calls[2].replacesId, _server.ids[0]);

        // Once the server reports the toast gone, the tag starts a new one.
        _server.emitSignal(QStringLiteral("NotificationClosed"), {_server.ids[0], 2u});
        QTRY_COMPARE(watcher.closed, 1);
        // The watcher may be told before the toast is, so pending events are worked off before the
        // next show().
        QCoreApplication::processEvents();
        awaitTask(toast.show(message(QStringLiteral("7"), QStringLiteral("d"))));
        QCOMPARE(_server.calls.size(), 4);
        QCOMPARE(_server.calls[3].replacesId, 0u);
        QDBusConnection::sessionBus().disconnect(service, path, service, QStringLiteral("NotificationClosed"), &watcher,
                                                 SLOT(onClosed(uint, uint)));
    }

    void withdrawingClosesTheTagsNotification()
    {
        FreedesktopToast toast(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), {});
        awaitTask(toast.show(message(QStringLiteral("consulting-1"), QStringLiteral("a"))));
        awaitTask(toast.show(message(QStringLiteral("consulting-2"), QStringLiteral("b"))));
        awaitTask(toast.withdraw(QStringLiteral("consulting-1")));
        QTRY_COMPARE(_server.closed, QList<uint>{_server.ids[0]});
        awaitTask(toast.withdraw(QStringLiteral("consulting-1")));  // gone already: nothing more
        awaitTask(toast.withdraw(QStringLiteral("consulting-9")));  // never shown
        // Nothing signals that a call did not come, so time is given for a wrong close to arrive.
        QTest::qWait(50);
        QCOMPARE(_server.closed.size(), 1);
        // The next message of that conversation is a new notification, not a replacement.
        awaitTask(toast.show(message(QStringLiteral("consulting-1"), QStringLiteral("c"))));
        QCOMPARE(_server.calls.last().replacesId, 0u);
    }

    void defaultActionOpensTheLatestTargetOfThatNotification()
    {
        FreedesktopToast toast(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), {});
        awaitTask(toast.show(message(QStringLiteral("1"), QStringLiteral("old"))));
        awaitTask(toast.show(message(QStringLiteral("2"), QStringLiteral("other"))));
        awaitTask(toast.show(message(QStringLiteral("1"), QStringLiteral("new"))));
        // The server notes an id for each call, also when it replaces: three calls, two different
        // ids.
        QCOMPARE(_server.ids.size(), 3);
        const uint replaced = _server.ids[0];
        const uint otherId = _server.ids[1];
        QCOMPARE(_server.ids[2], replaced);

        // Another action key and an id we never showed open nothing; they go out first, so
        // once the real click has arrived they have been handled too.
        _server.emitSignal(QStringLiteral("ActionInvoked"), {otherId, QStringLiteral("reply")});
        _server.emitSignal(QStringLiteral("ActionInvoked"), {9999u, QStringLiteral("default")});
        _server.emitSignal(QStringLiteral("ActionInvoked"), {replaced, QStringLiteral("default")});
        // Comparing the whole list proves two things at once: the earlier signals opened nothing,
        // and the replaced notification opens new instead of old.
        QTRY_COMPARE(_browser.opened, QStringList{signInLink(QStringLiteral("new"))});

        _server.emitSignal(QStringLiteral("ActionInvoked"), {otherId, QStringLiteral("default")});
        QTRY_COMPARE(_browser.opened.size(), 2);
        QCOMPARE(_browser.opened.last(), signInLink(QStringLiteral("other")));
    }

    // Runs last: it takes the server off the bus.
    void withoutServerTheTrayBalloonStandsIn()
    {
        // If the bus can start a notification server by itself, taking the fake off would bring up
        // the real one instead of leaving none, and the balloon would not be tried.
        if (QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(service))
            QSKIP("this bus would start a real notification server");
        QVERIFY(_server.bus.unregisterService(service));

        // The provider answers null: with neither server nor tray, show() has to report the loss
        // as a Failure.
        FreedesktopToast noTray(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), [] { return static_cast<QSystemTrayIcon*>(nullptr); });
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(noTray.show(message(QStringLiteral("1"), QStringLiteral("lost")))));

        QSystemTrayIcon tray;
        FreedesktopToast toast(QStringLiteral("토바넬 PC알림"), QStringLiteral("com.tovanel.AgentDesktop"), [&tray] { return &tray; });
        awaitTask(toast.show(message(QStringLiteral("1"), QStringLiteral("balloon"))));
        QVERIFY(_server.calls.isEmpty());
        // Qt's signal carries no id, so the toast has to remember by itself which link the balloon
        // stands for. It is emitted by hand in place of a real click.
        emit tray.messageClicked();
        QTRY_COMPARE(_browser.opened, QStringList{signInLink(QStringLiteral("balloon"))});
    }
};

TOVANEL_TEST_MAIN(TestDesktopNotifications)
#include "test_desktop_notifications.moc"
