#include "platform/keychain_secret_store.h"
#include "platform/launch_at_login.h"
#include "platform/open_url.h"
#include "support/await_task.h"
#include "support/browser_stand_in.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

// What only the Linux desktop has: the XDG autostart entry, and a desktop without a Secret
// Service.
class TestLinuxPlatform : public QObject {
    Q_OBJECT

private slots:
    void autostartEntryStartsTheRunningExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // A plain path stays unquoted: the same line as the Exec of the installed menu entry.
        QTest::newRow("plain") << "/usr/bin/tovanel_agent_desktop"
                               << "Exec=/usr/bin/tovanel_agent_desktop";
        QTest::newRow("space") << "/home/kim min/앱/tovanel"
                               << "Exec=\"/home/kim min/앱/tovanel\"";
        // Quoting escapes " ` $ \ with a backslash; the string value then doubles every backslash.
        QTest::newRow("reserved characters") << "/tmp/a\"b`c$d\\e"
                                             << "Exec=\"/tmp/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e\"";
        QTest::newRow("percent") << "/tmp/100%/app"
                                 << "Exec=/tmp/100%%/app";
        QTest::newRow("line break") << "/tmp/a\nHidden=true"
                                    << "Exec=\"/tmp/a\\nHidden=true\"";
    }

    void autostartEntryStartsTheRunningExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        // An entry an earlier version wrote under the package name must not start a second copy.
        const QDir autostart(
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("autostart")));
        QVERIFY(autostart.mkpath(QStringLiteral(".")));
        QFile earlier(autostart.filePath(QStringLiteral("tovanel_agent_desktop.desktop")));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("[Desktop Entry]\nType=Application\nExec=\"/opt/old/tovanel_agent_desktop\"\n");
        earlier.close();

        const PackageInfo package{QStringLiteral("토바넬 PC알림"), QStringLiteral("tovanel_agent_desktop"),
                                  QStringLiteral("com.tovanel.AgentDesktop"), QStringLiteral("1.0.0")};
        awaitTask(LaunchAtLogin::create(package, path)->enable());

        QFile entry(autostart.filePath(QStringLiteral("com.tovanel.AgentDesktop.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n', Qt::SkipEmptyParts);
        const QStringList expected{QStringLiteral("[Desktop Entry]"),
                                   QStringLiteral("Type=Application"),
                                   QStringLiteral("Name=토바넬 PC알림"),
                                   QStringLiteral("Icon=com.tovanel.AgentDesktop"),
                                   exec,
                                   QStringLiteral("X-GNOME-Autostart-enabled=true")};
        QCOMPARE(lines, expected);
        QVERIFY(!earlier.exists());
    }

    // QtKeychain reports a missing Secret Service as an error like any other; it must count as
    // a store that does not answer (the token then goes to the owner-only file), not as a
    // refusal that would keep the sign-in for one run only.
    void noSecretServiceIsAStoreThatDoesNotAnswer()
    {
        // No bus at all: nothing else in this test uses one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovanel-test-bus");
        KeychainSecretStore store(QStringLiteral("tovanel_agent_desktop_test"));
        QVERIFY_THROWS_EXCEPTION(SecretStoreUnavailable, awaitTask(store.read(QStringLiteral("accessToken"))));
        QVERIFY_THROWS_EXCEPTION(SecretStoreUnavailable, awaitTask(store.write(QStringLiteral("accessToken"), QStringLiteral("token"))));
    }

    // Every user of the machine reads every command line: the browser gets an owner-only page
    // that forwards to the sign-in link, never the link itself.
    void aLinkWithATokenReachesTheBrowserThroughAPageOfOurOwn()
    {
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        BrowserStandIn browser;
        const QString link =
            QStringLiteral("https://admin.example.com/login-token?x-auth-token=SECRET-1&callback-url=chat/1?a=1&b=\"</script>");
        QVERIFY(awaitTask(openPrivateUrl(link)));
        QCOMPARE(browser.handed.size(), 1);
        QVERIFY2(!browser.handed[0].contains("SECRET-1"), qPrintable(browser.handed[0]));
        QCOMPARE(browser.opened, QStringList{QUrl(link).toString(QUrl::FullyEncoded)});
        const QString page = QUrl(browser.handed[0]).toLocalFile();
        const QFileInfo folder(QFileInfo(page).absolutePath());
        QCOMPARE(folder.absolutePath(), runtime.path());
        QCOMPARE(folder.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(QFileInfo(page).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile content(page);
        QVERIFY(content.open(QIODevice::ReadOnly));
        QVERIFY(!content.readAll().contains("</script>\""));  // the link cannot end the page's script

        // A link that is no web address is not opened at all.
        QVERIFY(!awaitTask(openPrivateUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!awaitTask(openPrivateUrl(QStringLiteral("javascript:alert(1)"))));
        QCOMPARE(browser.handed.size(), 1);
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

TOVANEL_TEST_MAIN(TestLinuxPlatform)
#include "test_linux_platform.moc"
