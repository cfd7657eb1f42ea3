#include "services/local_storage_service.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QFile>
#include <QSettings>

namespace {

// A secret store that is not there at all, like a desktop without a Secret Service.
class MissingSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
    QCoro::Task<> write(const QString&, const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
    QCoro::Task<> remove(const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
};

std::optional<QString> read(LocalStorageService& storage, LocalStorageKey storageKey)
{
    return awaitTask(storage.getFromLocalStorage(storageKey));
}

}  // namespace

class TestLocalStorage : public QObject {
    Q_OBJECT

private slots:
    void init() { testEnvironment().clearStorage(); }

    void keyTextsAreTheValueNames()
    {
        QCOMPARE(key(LocalStorageKey::accessToken), "accessToken");
        QCOMPARE(key(LocalStorageKey::userIdIndex), "userIdIndex");
        QCOMPARE(key(LocalStorageKey::userId), "userId");
    }

    void readingOpensTheStoreAndAbsentKeysReadAsAbsent()
    {
        LocalStorageService storage;
        QVERIFY(!storage.isInitialized());
        QCOMPARE(read(storage, LocalStorageKey::userId), std::nullopt);
        QVERIFY(storage.isInitialized());
    }

    void saveAndRemoveOnAnUnopenedServiceDoNothing()
    {
        LocalStorageService unopened;
        awaitTask(unopened.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("agent")));
        QVERIFY(!unopened.isInitialized());

        LocalStorageService opened;
        QCOMPARE(read(opened, LocalStorageKey::userId), std::nullopt);
        awaitTask(opened.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("agent")));
        awaitTask(unopened.removeFromLocalStorage(LocalStorageKey::userId));
        QCOMPARE(read(opened, LocalStorageKey::userId), QStringLiteral("agent"));
    }

    void aSaveIsSeenByEveryHandleAtOnce()
    {
        LocalStorageService writer;
        LocalStorageService reader;
        awaitTask(writer.ensureInitialized());
        awaitTask(reader.ensureInitialized());
        // Not waited for: the shared view changes before anything reaches disk.
        writer.saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("token-1"));
        QCOMPARE(read(reader, LocalStorageKey::accessToken), QStringLiteral("token-1"));
        writer.removeFromLocalStorage(LocalStorageKey::accessToken);
        QCOMPARE(read(reader, LocalStorageKey::accessToken), std::nullopt);
    }

    void valuesSurviveARestartAndTheTokenStaysOutOfTheSettingsFile()
    {
        {
            LocalStorageService storage;
            awaitTask(storage.ensureInitialized());
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("secret-token")));
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::userIdIndex, QStringLiteral("42")));
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("중개사 1")));
        }
        KeyValueStore::forgetProcessStore();

        LocalStorageService restarted;
        QCOMPARE(read(restarted, LocalStorageKey::accessToken), QStringLiteral("secret-token"));
        QCOMPARE(read(restarted, LocalStorageKey::userIdIndex), QStringLiteral("42"));
        QCOMPARE(read(restarted, LocalStorageKey::userId), QStringLiteral("중개사 1"));

        QFile settings(testEnvironment().settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        QVERIFY(text.contains("userIdIndex"));
        QVERIFY(!text.contains("secret-token"));
        QVERIFY(!text.contains("accessToken"));
    }

    void aValueThatIsNotTextFailsTheRead()
    {
        {
            QSettings settings(testEnvironment().settingsFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("userId"), QStringList{"a", "b"});
        }
        LocalStorageService storage;
        QVERIFY_THROWS_EXCEPTION(Failure, read(storage, LocalStorageKey::userId));
    }

    void withoutASecretStoreTheTokenLivesInMemoryForThisRun()
    {
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory([] { return std::make_unique<MissingSecretStore>(); });
        LocalStorageService storage;
        QTest::ignoreMessage(QtWarningMsg, "No secret store answers (no Secret Service); the access token is kept in memory for this run only");
        QCOMPARE(read(storage, LocalStorageKey::accessToken), std::nullopt);
        awaitTask(storage.saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("token-2")));
        awaitTask(storage.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("agent")));
        QCOMPARE(read(storage, LocalStorageKey::accessToken), QStringLiteral("token-2"));
        QCOMPARE(read(storage, LocalStorageKey::userId), QStringLiteral("agent"));
    }
};

TOVANEL_TEST_MAIN(TestLocalStorage)
#include "test_local_storage.moc"
