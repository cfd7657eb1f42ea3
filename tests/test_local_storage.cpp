#include "services/local_storage_service.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

// A secret store that is not there at all, like a desktop without a Secret Service.
class MissingSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
    QCoro::Task<> write(const QString&, const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
    QCoro::Task<> remove(const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
};

// A store that takes the call and answers long after anyone waits, as when it waits on an
// unlock prompt that no one can see. It does answer in the end, so nothing is left running
// when the test is over.
class SilentSecretStore : public SecretStore {
public:
    static inline int unanswered = 0;

    QCoro::Task<std::optional<QString>> read(const QString&) override
    {
        co_await late();
        co_return std::nullopt;
    }
    QCoro::Task<> write(const QString&, const QString&) override { co_await late(); }
    QCoro::Task<> remove(const QString&) override { co_await late(); }

private:
    static QCoro::Task<> late()
    {
        ++unanswered;
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        --unanswered;
    }
};

const QFile::Permissions groupOrOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                       | QFile::WriteOther | QFile::ExeOther;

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

    void aStoreThatDoesNotAnswerLeavesTheTokenInAnOwnerOnlyFile_data()
    {
        QTest::addColumn<bool>("isSilent");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no store at all") << false << "no Secret Service";
        QTest::newRow("a store that never answers") << true << "no answer within 50 ms";
    }

    void aStoreThatDoesNotAnswerLeavesTheTokenInAnOwnerOnlyFile()
    {
        QFETCH(bool, isSilent);
        QFETCH(QString, reason);
        const QString tokenFile = QFileInfo(testEnvironment().settingsFile()).dir().filePath("secrets.json");
        const auto missingStore = [isSilent]() -> std::unique_ptr<SecretStore> {
            if (isSilent)
                return std::make_unique<SilentSecretStore>();
            return std::make_unique<MissingSecretStore>();
        };
        KeyValueStore::setSecretStoreTimeout(std::chrono::milliseconds(50));
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory(missingStore);
        {
            LocalStorageService storage;
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("No secret store answers (%1); the access token is kept "
                                                                         "in the owner-only file %2").arg(reason, tokenFile)));
            QCOMPARE(read(storage, LocalStorageKey::accessToken), std::nullopt);
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("token-2")));
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("agent")));
            QCOMPARE(read(storage, LocalStorageKey::accessToken), QStringLiteral("token-2"));
        }
        if (filesCanBeOwnerOnly) {
            QCOMPARE(QFileInfo(tokenFile).permissions() & groupOrOthers, QFile::Permissions());
            QVERIFY(QFileInfo(tokenFile).permissions() & QFile::ReadOwner);
        }

        // The next run, still without a store, finds the token again.
        KeyValueStore::forgetProcessStore();
        {
            LocalStorageService restarted;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No secret store answers"));
            QCOMPARE(read(restarted, LocalStorageKey::accessToken), QStringLiteral("token-2"));
        }

        // A store that answers again takes the token over, and the file goes.
        KeyValueStore::forgetProcessStore();
        testEnvironment().useMemorySecrets();
        LocalStorageService answered;
        QCOMPARE(read(answered, LocalStorageKey::accessToken), QStringLiteral("token-2"));
        QCOMPARE(awaitTask(testEnvironment().secrets()->read("accessToken")), QStringLiteral("token-2"));
        QVERIFY(!QFileInfo::exists(tokenFile));
        KeyValueStore::setSecretStoreTimeout(KeyValueStore::defaultSecretStoreTimeout);
        QTRY_COMPARE(SilentSecretStore::unanswered, 0);
    }

    void aLogoutInFileModeLeavesNoFile()
    {
        const QString tokenFile = QFileInfo(testEnvironment().settingsFile()).dir().filePath("secrets.json");
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory([] { return std::make_unique<MissingSecretStore>(); });
        LocalStorageService storage;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No secret store answers"));
        awaitTask(storage.ensureInitialized());
        awaitTask(storage.saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("token-3")));
        QVERIFY(QFileInfo::exists(tokenFile));
        awaitTask(storage.removeFromLocalStorage(LocalStorageKey::accessToken));
        QVERIFY(!QFileInfo::exists(tokenFile));
    }

    void theSettingsFileIsOwnerOnly()
    {
        if (!filesCanBeOwnerOnly)
            QSKIP("no owner-only file rights on this system");
        LocalStorageService storage;
        awaitTask(storage.ensureInitialized());
        awaitTask(storage.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("agent")));
        QCOMPARE(QFileInfo(testEnvironment().settingsFile()).permissions() & groupOrOthers, QFile::Permissions());

        // A file left world-readable by an earlier version is tightened when the store opens.
        KeyValueStore::forgetProcessStore();
        QVERIFY(QFile::setPermissions(testEnvironment().settingsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        LocalStorageService restarted;
        QCOMPARE(read(restarted, LocalStorageKey::userId), QStringLiteral("agent"));
        QCOMPARE(QFileInfo(testEnvironment().settingsFile()).permissions() & groupOrOthers, QFile::Permissions());
    }
};

TOVANEL_TEST_MAIN(TestLocalStorage)
#include "test_local_storage.moc"
