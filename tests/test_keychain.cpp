/*
 * Exercises the keychain-backed secret store against the session's live Secret Service, alone and
 * behind a KeyValueStore. Qt Test runs the slots in the order they are declared, and the keyring
 * is state they share. The first two slots therefore remove the token they wrote, and the slot
 * that locks the keyring stays last.
 */
#include "platform/key_value_store.h"
#include "platform/keychain_secret_store.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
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
        // Nothing is read or saved before load() has been waited for, in this run as in the next.
        auto firstRun = openStore();
        awaitTask(firstRun->load());
        awaitTask(firstRun->setString(QStringLiteral("accessToken"), QStringLiteral("token-of-run-1")));
        // This drops the test's only pointer to the first run, so the second cannot be served from
        // its memory and has to find the token in what was kept outside it.
        firstRun.reset();

        auto secondRun = openStore();
        awaitTask(secondRun->load());
        QCOMPARE(secondRun->getString(QStringLiteral("accessToken")), QStringLiteral("token-of-run-1"));
        awaitTask(secondRun->remove(QStringLiteral("accessToken")));
    }

    // A store that is there and says no is a refusal, not a store that does not answer. Last:
    // nothing here unlocks the keyring again.
    void aLockedKeyringRefuses()
    {
        QDBusMessage lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                           QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        // The list of object paths goes over the bus as "ao", the argument type Lock takes; a list
        // of strings would go as "as" and not match the method.
        lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
        // call() blocks until the answer is in. A D-Bus error also comes back as a message, of
        // type ErrorMessage, so the type is compared before the write is tried.
        const QDBusMessage locked = QDBusConnection::sessionBus().call(lock);
        QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);

        KeychainSecretStore store(QStringLiteral("tovanel_agent_desktop_test"));
        QVERIFY_THROWS_EXCEPTION(SecretStoreRefused, awaitTask(store.write(QStringLiteral("accessToken"), QStringLiteral("token"))));
    }
};

TOVANEL_TEST_MAIN(TestKeychain)
#include "test_keychain.moc"
