#include "platform/boot_clock_timer.h"
#include "platform/launch_at_login.h"
#include "platform/open_url.h"
#include "platform/linux/xdg_autostart.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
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
        QVERIFY2(elapsed.elapsed() >= 290, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!timer.isActive());
        QTest::qWait(400);
        QCOMPARE(fired.size(), 1);

        timer.start(50);
        timer.stop();
        QTest::qWait(200);
        QCOMPARE(fired.size(), 1);

        timer.start(0);
        QVERIFY(fired.wait(1000));
    }

    void autostartEntryStartsTheRunningExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/tovanel/tovanel_agent_desktop" << "Exec=\"/opt/tovanel/tovanel_agent_desktop\"";
        QTest::newRow("space") << "/home/kim min/앱/tovanel" << "Exec=\"/home/kim min/앱/tovanel\"";
        // Quoting escapes " ` $ \ with a backslash; the string value then doubles every backslash.
        QTest::newRow("reserved characters") << "/tmp/a\"b`c$d\\e" << "Exec=\"/tmp/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e\"";
        QTest::newRow("percent") << "/tmp/100%/app" << "Exec=\"/tmp/100%%/app\"";
        QTest::newRow("line break") << "/tmp/a\nHidden=true" << "Exec=\"/tmp/a\\nHidden=true\"";
    }

    void autostartEntryStartsTheRunningExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        const auto launchAtLogin = LaunchAtLogin::create(QStringLiteral("토바넬 PC알림"), path, QStringLiteral("tovanel_agent_desktop"));
        awaitTask(launchAtLogin->enable());

        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QFile entry(QDir(config).filePath(QStringLiteral("autostart/tovanel_agent_desktop.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n', Qt::SkipEmptyParts);
        const QStringList expected{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                                   QStringLiteral("Name=토바넬 PC알림"), exec,
                                   QStringLiteral("X-GNOME-Autostart-enabled=true")};
        QCOMPARE(lines, expected);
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
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("https without host") << "https:///path" << false;
        QTest::newRow("not a URL") << "그냥 글자" << false;
        QTest::newRow("empty") << "" << false;
    }

    void openUrlOpensOnlyWhatTheSystemCanOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, isOpened);
        UrlRecorder browser;
        const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                  QStringLiteral("tovanel-test"), QStringLiteral("tovanel-none")};
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &browser, "open");

        awaitTask(openUrl(url));

        for (const QString& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(browser.opened, isOpened ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    }

    void initTestCase()
    {
        // The desktop's answer to "who handles this scheme": only tovanel-test has a handler.
        QVERIFY(_bin.isValid());
        QFile xdgMime(_bin.filePath(QStringLiteral("xdg-mime")));
        QVERIFY(xdgMime.open(QIODevice::WriteOnly));
        xdgMime.write("#!/bin/sh\n"
                      "[ \"$1 $2 $3\" = \"query default x-scheme-handler/tovanel-test\" ] && echo tovanel-test.desktop\n"
                      "exit 0\n");
        xdgMime.close();
        xdgMime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", _bin.path().toUtf8() + ":" + qgetenv("PATH"));
    }

private:
    QTemporaryDir _bin;
};

TOVANEL_TEST_MAIN(TestDesktopPlatform)
#include "test_desktop_platform.moc"
