/*
 * Checks the desktop-facing helpers: the timer, the executable's path, the opening of links and
 * the tray balloon. Links are caught by a recorder registered with QDesktopServices, and the
 * answer to which schemes have a handler comes from a SchemeHandlers object. URL handlers are
 * registered for the whole process, so a slot that sets one for its local recorder also unsets it.
 */
#include "core/failure.h"
#include "platform/boot_clock_timer.h"
#include "platform/launch_at_login.h"
#include "platform/open_url.h"
#include "platform/tray_balloon_toast.h"
#include "support/await_task.h"
#include "support/scheme_handlers.h"
#include "support/test_environment.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QUrl>

// Stands in for the browser: records what the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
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
        timer.start(300);  // re-arming pushes the deadline out
        QVERIFY(fired.wait(5000));
        // The second start() replaces the first deadline: about 300 ms pass instead of 100. The 10
        // ms below that leave room for coarse timers.
        QVERIFY2(elapsed.elapsed() >= 290, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!timer.isActive());
        // Longer than the 300 ms interval, so a repeating timer would fire a second time and be
        // counted.
        QTest::qWait(400);
        QCOMPARE(fired.size(), 1);

        timer.start(50);
        timer.stop();
        QTest::qWait(200);
        QCOMPARE(fired.size(), 1);

        timer.start(0);
        // wait() looks for signals from now on, so a zero delay has to fire through the event loop
        // and not inside start().
        QVERIFY(fired.wait(1000));
    }

    void runningExecutableIsKnownBeforeTheApplication()
    {
        QCOMPARE(runningExecutablePath(), QCoreApplication::applicationFilePath());
    }

    void openUrlOpensOnlyWhatTheSystemCanOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isOpened");
        QTest::newRow("https sign-in link")
            << "https://admin.tovanel.test/login-token?x-auth-token=abc&callback-url=https://admin.tovanel.test/chat?id=1" << true;
        QTest::newRow("http page") << "http://127.0.0.1:8080/guide" << true;
        QTest::newRow("scheme the desktop handles") << "tovanel-test:chat/1" << true;
        QTest::newRow("scheme nobody handles") << "tovanel-none:chat/1" << false;
        // The recorder is registered for file as well, so an empty record proves that openUrl()
        // refuses it by itself.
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
        const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                  QStringLiteral("tovanel-test"), QStringLiteral("tovanel-none")};
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &browser, "open");

        awaitTask(openUrl(url));

        // Unset before the comparison: a failing QCOMPARE returns at once, and the handlers would
        // then point to a destroyed recorder.
        for (const QString& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(browser.opened, isOpened ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    }

    // Windows' notifications, and Linux's stand-in without a notification server.
    void trayNotificationOpensTheLatestTargetWhenClicked()
    {
        TrayBalloonToast noTray([] { return static_cast<QSystemTrayIcon*>(nullptr); });
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(noTray.show({QStringLiteral("1"), QStringLiteral("고객"), QStringLiteral("lost"),
                                                                 QStringLiteral("https://admin.tovanel.test/1")})));

        QSystemTrayIcon tray;
        TrayBalloonToast toast([&tray] { return &tray; });
        UrlRecorder browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        awaitTask(toast.show({QStringLiteral("1"), QStringLiteral("김민지"), QStringLiteral("첫 문의"), QStringLiteral("https://admin.tovanel.test/1")}));
        awaitTask(toast.show({QStringLiteral("2"), QStringLiteral("이준호"), QStringLiteral("둘째 문의"), QStringLiteral("https://admin.tovanel.test/2")}));
        emit tray.messageClicked();
        // The click does not say which balloon it means, so the latest message wins: the list
        // holds link 2 and not link 1.
        QTRY_COMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://admin.tovanel.test/2"))});
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
};

TOVANEL_TEST_MAIN(TestDesktopPlatform)
#include "test_desktop_platform.moc"
