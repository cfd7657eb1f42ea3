#include "platform/launch_at_login.h"
#include "platform/local_single_instance.h"
#include "platform/single_instance_address.h"
#include "platform/system_code_trust.h"
#include "platform/system_trust_store.h"
#include "platform/user_data_protection.h"
#include "platform/user_folders.h"
#include "platform/windows/run_key_autostart.h"
#include "support/await_task.h"
#include "support/signed_installers.h"
#include "support/test_environment.h"

#include <QLocalSocket>
#include <QSettings>
#include <QStandardPaths>
#include <openssl/x509_vfy.h>

// What only Windows has: the Run key, the system's root store, the named pipe and the local
// application data folder.
class TestWindowsPlatform : public QObject {
    Q_OBJECT

    static QString runValue(const QString& name)
    {
        return QSettings(RunKeyAutostart::runKey(), QSettings::NativeFormat).value(name).toString();
    }

private slots:
    void launchAtLoginPutsTheQuotedPathUnderTheRunKey_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "C:/Program Files/Tovanel/tovanel_agent_desktop.exe"
                               << "\"C:\\Program Files\\Tovanel\\tovanel_agent_desktop.exe\"";
        QTest::newRow("Korean user folder") << "C:/Users/김민/AppData/Local/Programs/토바넬/tovanel_agent_desktop.exe"
                                            << "\"C:\\Users\\김민\\AppData\\Local\\Programs\\토바넬\\tovanel_agent_desktop.exe\"";
    }

    void launchAtLoginPutsTheQuotedPathUnderTheRunKey()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        const QString name = QStringLiteral("토바넬 PC알림 (test)");
        const auto launchAtLogin = LaunchAtLogin::create({name, QStringLiteral("tovanel_agent_desktop"), QStringLiteral("com.tovanel.AgentDesktop"), QStringLiteral("1.0.0")}, path);
        awaitTask(launchAtLogin->enable());
        QCOMPARE(runValue(name), value);
        // Enabling again, as every start does, leaves one value saying the same.
        awaitTask(launchAtLogin->enable());
        QCOMPARE(runValue(name), value);
        QSettings(RunKeyAutostart::runKey(), QSettings::NativeFormat).remove(name);
    }

    void runningExecutableIsTheWholePath()
    {
        QCOMPARE(runningExecutablePath(), QCoreApplication::applicationFilePath());
    }

    void trustStoreHoldsTheSystemsRoots()
    {
        X509_STORE* store = X509_STORE_new();
        QVERIFY(addSystemTrustedCertificates(store));
        QVERIFY(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) > 0);
        X509_STORE_free(store);
    }

    // Windows' own verdict refuses what is not signed and what changed after signing. Windows
    // would refuse the test chain as well (its root is in no system store, its certificates
    // name no revocation list); Wine answers ERROR_SUCCESS for it, so here only the refusals
    // are expected, and every answer is printed for the record.
    void theSystemRefusesWhatIsUnsignedOrChanged_data()
    {
        QTest::addColumn<QString>("installer");
        QTest::newRow("unsigned") << "unsigned.exe";
        QTest::newRow("a byte changed after signing") << "byte-changed.exe";
    }

    void theSystemRefusesWhatIsUnsignedOrChanged()
    {
        QFETCH(QString, installer);
        static const SignedInstallers installers(QStringLiteral("Tovanel Test Publisher"));
        QVERIFY(installers.isValid());
        qInfo().noquote() << "the test chain's installer:" << askSystemToTrustCode(installers.valid()).refusal;
        const SystemCodeTrust verdict = askSystemToTrustCode(installers.path(installer));
        qInfo().noquote() << installer + u':' << verdict.refusal;
        QVERIFY(!verdict.isTrusted);
        QVERIFY2(verdict.refusal.startsWith(QLatin1String("Windows does not trust its signature (WinVerifyTrust 0x")), qPrintable(verdict.refusal));
    }

    // The pipe carries the user and the session in its name; nothing listens on the bare name
    // that every account of the PC could take.
    void singleInstanceListensOnTheUsersOwnNamedPipe()
    {
        LocalSingleInstance guard;
        awaitTask(guard.ensureSingleInstance(QStringLiteral("tovanel_agent_desktop_test"), {}, {}));
        const QString pipe = SingleInstanceAddress::of(QStringLiteral("tovanel_agent_desktop_test")).serverName;
        QVERIFY2(pipe.startsWith(QStringLiteral("tovanel_agent_desktop_test-S-1-")), qPrintable(pipe));
        QLocalSocket socket;
        socket.connectToServer(QStringLiteral("\\\\.\\pipe\\") + pipe);
        QVERIFY(socket.waitForConnected(5000));
        QLocalSocket bare;
        bare.connectToServer(QStringLiteral("\\\\.\\pipe\\tovanel_agent_desktop_test"));
        QVERIFY(!bare.waitForConnected(1000));
    }

    void installerGoesToTheLocalApplicationData()
    {
        const QString local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(!local.isEmpty());
        QCOMPARE(defaultInstallerFolder(), local + QStringLiteral("/exe"));
    }

    // Where the uninstaller looks for it ($LOCALAPPDATA\tovanel_agent_desktop\secrets.dat), not
    // beside the settings in the roaming profile.
    void theTokenFileStaysInTheLocalApplicationData()
    {
        const QString roamingSettings = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/storage.ini");
        QCOMPARE(secretFallbackFile(roamingSettings),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tovanel_agent_desktop/secrets.dat"));
    }
};

TOVANEL_TEST_MAIN(TestWindowsPlatform)
#include "test_windows_platform.moc"
