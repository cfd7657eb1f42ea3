/*
 * Checks the desktop parts that can be tried without a notification server: the timer, the
 * executable's path, opening URLs, tray balloons, the toast XML and the parsing of the program's
 * links. The tests share no fixture; each builds what it needs, so their order does not matter.
 * Effects that would leave the process are caught inside it: URL handlers pass pages to a
 * recorder, and balloon clicks are emitted by hand. The XML and the links are tables of input and
 * exact expected result.
 */
#include "core/app_link.h"
#include "core/failure.h"
#include "platform/boot_clock_timer.h"
#include "platform/launch_at_login.h"
#include "platform/open_url.h"
#include "platform/toast_xml.h"
#include "platform/tray_balloon_toast.h"
#include "support/await_task.h"
#include "support/scheme_handlers.h"
#include "support/test_environment.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QUrl>

// QTest keeps column values in QVariants, so the type must be known to the meta-type system. It
// has to stand before the first addColumn of ToastMessage.
Q_DECLARE_METATYPE(ToastMessage)

// Stands in for the browser: records what the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    // Called by its name, given as a string to setUrlHandler, so it must remain a slot; renaming
    // it breaks only at run time.
    void open(const QUrl& url) { opened << url; }
};

class TestDesktopPlatform : public QObject {
    Q_OBJECT

private slots:
    void bootClockTimerFiresOnceAndCanBeRearmedOrStopped()
    {
        BootClockTimer timer;
        QSignalSpy fired(&timer, &BootClockTimer::timeout);
        QElapsedTimer elapsed;
        elapsed.start();
        timer.start(100);
        // Replaces the first deadline and adds no second one: a shot left over from the 100 ms
        // would arrive too early for the check on elapsed time.
        timer.start(300);  // re-arming pushes the deadline out
        QVERIFY(fired.wait(5000));
        // 290 and not 300 leaves 10 ms for timer rounding, while still far above the first
        // deadline of 100.
        QVERIFY2(elapsed.elapsed() >= 290, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!timer.isActive());
        // Longer than the 300 ms interval, so a timer that repeats would have fired a second time
        // by now.
        QTest::qWait(400);
        QCOMPARE(fired.size(), 1);

        timer.start(50);
        timer.stop();
        // Four times the stopped interval, so a shot that stop() failed to cancel would be
        // counted.
        QTest::qWait(200);
        QCOMPARE(fired.size(), 1);

        // A zero delay still has to fire through the event loop: wait() sees only signals emitted
        // while it runs, so one sent from inside start() would be missed.
        timer.start(0);
        QVERIFY(fired.wait(1000));
    }

    // Qt's own path is the reference, and it can be asked here because the test's application
    // object exists.
    void runningExecutableIsKnownBeforeTheApplication() { QCOMPARE(runningExecutablePath(), QCoreApplication::applicationFilePath()); }

    void openUrlOpensOnlyWhatTheSystemCanOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isOpened");
        // Carries a second URL inside its query, which has to reach the browser unchanged.
        QTest::newRow("https sign-in link")
            << "https://admin.tovanel.test/login-token?x-auth-token=abc&callback-url=https://admin.tovanel.test/chat?id=1" << true;
        QTest::newRow("http page") << "http://127.0.0.1:8080/guide" << true;
        QTest::newRow("scheme the desktop handles") << "tovanel-test:chat/1" << true;
        QTest::newRow("scheme nobody handles") << "tovanel-none:chat/1" << false;
        // A handler for file is installed in the test, so the refusal has to come from openUrl()
        // itself.
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("https without host") << "https:///path" << false;
        QTest::newRow("not a URL") << "그냥 글자" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openUrlOpensOnlyWhatTheSystemCanOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, isOpened);
        // The desktop's answer to "who handles this scheme": only tovanel-test has a handler.
        const SchemeHandlers handlers({QStringLiteral("tovanel-test")});
        UrlRecorder browser;
        // The refused schemes get the recorder as well. Without it a URL opened by mistake would
        // go to the real desktop and the test would not notice.
        const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("tovanel-test"),
                                  QStringLiteral("tovanel-none")};
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &browser, "open");

        // A refused URL is no failure either: the task has to end without throwing in every row.
        awaitTask(openUrl(url));

        // Handlers are process-wide and browser is a local, so they are removed before it goes.
        // This comes before the comparison because a failing QCOMPARE returns at once.
        for (const QString& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(browser.opened, isOpened ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    }

    // The stand-in where the desktop shows no toasts of its own: the latest click goes to the
    // program, a withdrawn balloon's click opens nothing.
    void trayNotificationOpensTheLatestLinkWhenClicked()
    {
        QStringList opened;
        const Toast::OnLink onLink = [&opened](const QString& link) { opened << link; };
        // A callback that yields no tray icon makes show() throw, and the link of that lost
        // message must not turn up in opened.
        TrayBalloonToast noTray([] { return static_cast<QSystemTrayIcon*>(nullptr); }, onLink);
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(noTray.show({QStringLiteral("1"), QStringLiteral("conversations"), QStringLiteral("고객"),
                                                                 QStringLiteral("lost"), QStringLiteral("tovanel-agent://conversation/1")})));

        QSystemTrayIcon tray;
        TrayBalloonToast toast([&tray] { return &tray; }, onLink);
        awaitTask(toast.show({QStringLiteral("1"), QStringLiteral("conversations"), QStringLiteral("김민지"), QStringLiteral("첫 문의"),
                              QStringLiteral("tovanel-agent://conversation/1")}));
        awaitTask(toast.show({QStringLiteral("2"), QStringLiteral("conversations"), QStringLiteral("이준호"), QStringLiteral("둘째 문의"),
                              QStringLiteral("tovanel-agent://conversation/2")}));
        // The signal says nothing about which balloon was clicked, so the toast has to remember a
        // link itself: the second, not the first.
        emit tray.messageClicked();
        QCOMPARE(opened, QStringList{"tovanel-agent://conversation/2"});
        awaitTask(toast.withdraw(QStringLiteral("2"), QStringLiteral("conversations")));
        emit tray.messageClicked();
        // Still the one entry from the click before the withdrawal.
        QCOMPARE(opened.size(), 1);
    }

    // What Windows is handed for a toast: the two text lines, the click and the buttons as
    // the program's own links, silence where asked; every text as typed, never as XML.
    void theToastXml_data()
    {
        QTest::addColumn<ToastMessage>("message");
        QTest::addColumn<QString>("xml");
        const QString open = QStringLiteral("tovanel-agent://conversation/42");
        const QString read = QStringLiteral("tovanel-agent://read/42");
        const QList<ToastButton> buttons{{QStringLiteral("열기"), open}, {QStringLiteral("읽음으로 표시"), read}};
        // The button texts and links hold no special characters, so the expected XML can be built
        // from them as they are.
        const QString actions = QStringLiteral("<actions><action activationType=\"protocol\" content=\"열기\" arguments=\"%1\"/>"
                                               "<action activationType=\"protocol\" content=\"읽음으로 표시\" arguments=\"%2\"/></actions>")
                                    .arg(open, read);
        // All values go into a single arg() call, which replaces the markers in one pass. Chained
        // calls would take the %1 inside a customer's text for a marker. Nothing is escaped here,
        // so rows pass title and body already escaped, and tail as finished XML.
        const auto expected = [](const QString& launch, const QString& title, const QString& body, const QString& tail) {
            return QStringLiteral("<toast activationType=\"protocol\" launch=\"%1\"><visual><binding template=\"ToastGeneric\">"
                                  "<text>%2</text><text>%3</text></binding></visual>%4</toast>")
                .arg(launch, title, body, tail);
        };
        QTest::newRow("message") << ToastMessage{"42", "conversations", "김고객", "매물 문의드립니다", open, buttons}
                                 << expected(open, "김고객", "매물 문의드립니다", actions);
        // The trailing true is silent; it adds the audio element after the actions and changes
        // nothing else.
        QTest::newRow("silent message") << ToastMessage{"42", "conversations", "김고객", "문의", open, buttons, true}
                                        << expected(open, "김고객", "문의", actions + "<audio silent=\"true\"/>");
        // Without buttons the actions element is left out altogether, not written empty.
        QTest::newRow("reminder") << ToastMessage{"reminder", "summaries", "답장을 기다리는 문의 2건", "김민수, 박지은", "tovanel-agent://list"}
                                  << expected("tovanel-agent://list", "답장을 기다리는 문의 2건", "김민수, 박지은", "");
        QTest::newRow("summary") << ToastMessage{"quiet-summary", "summaries", "방해 금지 중 받은 문의", "대화 3개, 메시지 4건",
                                                 "tovanel-agent://list"}
                                 << expected("tovanel-agent://list", "방해 금지 중 받은 문의", "대화 3개, 메시지 4건", "");
        // The body tries to end its text element and open another, and holds a %1 that must come
        // out untouched.
        QTest::newRow("markup in the name") << ToastMessage{"1", "conversations", "<b>Kim & \"Lee\"</b>", "a</text><text>b %1", open}
                                            << expected(open, "&lt;b&gt;Kim &amp; &quot;Lee&quot;&lt;/b&gt;", "a&lt;/text&gt;&lt;text&gt;b %1",
                                                        "");
        // XML 1.0 allows neither U+0001, U+001F, U+FFFF nor a lone surrogate such as U+D800, so
        // these are dropped. Tab, newline and the emoji, a proper surrogate pair, stay.
        QTest::newRow("characters XML cannot hold") << ToastMessage{"1", "conversations", QString::fromUtf16(u"가\u0001\u001F나"),
                                                                    QString::fromUtf16(u"\xD800x😀\uFFFF\t줄\n바꿈"), open}
                                                    << expected(open, "가나", QString::fromUtf16(u"x😀\t줄\n바꿈"), "");
    }

    void theToastXml()
    {
        QFETCH(ToastMessage, message);
        QFETCH(QString, xml);
        // Compared as text, so the order of elements and attributes counts as well.
        QCOMPARE(toastXml(message), xml);
    }

    // Only the exact forms are ours: anyone can start the program with a link.
    void theProgramsLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isLink");
        QTest::addColumn<int>("action");
        QTest::addColumn<qint64>("consultingId");
        // Stored as int, which QTest can keep and print without registering the enum.
        const int open = int(AppLink::Action::openConversation);
        const int read = int(AppLink::Action::markRead);
        const int list = int(AppLink::Action::showList);
        QTest::newRow("open") << "tovanel-agent://conversation/42" << true << open << qint64(42);
        QTest::newRow("read") << "tovanel-agent://read/42" << true << read << qint64(42);
        QTest::newRow("list") << "tovanel-agent://list" << true << list << qint64(0);
        // Eighteen nines fit into a qint64, whose maximum is about 9.2 times ten to the 18th. The
        // nineteen nines among the rejected texts below do not.
        QTest::newRow("largest id") << "tovanel-agent://read/999999999999999999" << true << read << qint64(999999999999999999);
        // Near misses of the valid forms, such as a leading zero, a sign, a trailing slash, a
        // query or a scheme in capitals. Each text is its own row name; the action and id given
        // for them are fillers the test never compares.
        for (const char* text : {"tovanel-agent://conversation/", "tovanel-agent://conversation/42/", "tovanel-agent://conversation/042",
                                 "tovanel-agent://conversation/-1", "tovanel-agent://conversation/+1", "tovanel-agent://conversation/4 2",
                                 "tovanel-agent://conversation/42?x=1", "tovanel-agent://conversation/42#x", "tovanel-agent://conversation/1e3",
                                 "tovanel-agent://conversation/9999999999999999999", "tovanel-agent://chat/42", "tovanel-agent:conversation/42",
                                 "TOVANEL-AGENT://conversation/42", "https://conversation/42", "tovanel-agent://list/", " tovanel-agent://list",
                                 "tovanel-agent://read/42\nx", ""})
            QTest::newRow(text) << QString::fromUtf8(text) << false << 0 << qint64(0);
    }

    void theProgramsLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, isLink);
        QFETCH(int, action);
        QFETCH(qint64, consultingId);
        const std::optional<AppLink> link = AppLink::parse(text);
        QCOMPARE(link.has_value(), isLink);
        // Rejected texts end here; there is no action or id to look at in an empty optional.
        if (!link)
            return;
        QCOMPARE(int(link->action), action);
        QCOMPARE(link->consultingId, consultingId);
        // The round trip must give back the same text, so parse() and toString() have to be
        // changed together.
        QCOMPARE(link->toString(), text);
    }
};

TOVANEL_TEST_MAIN(TestDesktopPlatform)
#include "test_desktop_platform.moc"
