#include "platform/key_value_store.h"
#include "platform/keychain_secret_store.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QTemporaryDir>

// Runs inside a private D-Bus session with a real GNOME keyring (see with_keyring.sh).
class TestKeychain : public QObject {
    Q_OBJECT

private slots:
    void secretsRoundTripThroughTheSystemStore()
    {
        KeychainSecretStore store(QStringLiteral("tovanel_agent_desktop_test"));
        const QString key = QStringLiteral("accessToken");
        awaitTask(store.write(key, QStringLiteral("토큰-1")));
        QCOMPARE(awaitTask(store.read(key)), QStringLiteral("토큰-1"));
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
        awaitTask(store.remove(key));  // removing what is not there is not a failure
    }

    void theTokenOfOneRunIsLoadedByTheNext()
    {
        QTemporaryDir folder;
        const QString iniFile = folder.filePath(QStringLiteral("storage.ini"));
        const auto openStore = [&] {
            return std::make_shared<KeyValueStore>(std::make_unique<QSettings>(iniFile, QSettings::IniFormat),
                                                   std::make_unique<KeychainSecretStore>(QStringLiteral("tovanel_agent_desktop_test")),
                                                   QSet<QString>{QStringLiteral("accessToken")});
        };
        auto firstRun = openStore();
        awaitTask(firstRun->load());
        awaitTask(firstRun->setString(QStringLiteral("accessToken"), QStringLiteral("token-of-run-1")));
        firstRun.reset();

        auto secondRun = openStore();
        awaitTask(secondRun->load());
        QCOMPARE(secondRun->getString(QStringLiteral("accessToken")), QStringLiteral("token-of-run-1"));
        awaitTask(secondRun->remove(QStringLiteral("accessToken")));
    }
};

TOVANEL_TEST_MAIN(TestKeychain)
#include "test_keychain.moc"
