#include "platform/launch_at_login.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

// What only the Linux desktop has: the XDG autostart entry.
class TestLinuxPlatform : public QObject {
    Q_OBJECT

private slots:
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
};

TOVANEL_TEST_MAIN(TestLinuxPlatform)
#include "test_linux_platform.moc"
