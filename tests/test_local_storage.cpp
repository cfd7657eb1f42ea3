/*
 * Tests where values and the access token end up across restarts, through LocalStorageService on
 * the shared process store and through KeyValueStore objects opened directly on a temporary
 * folder. Fake secret stores play the cases of no store, a late answer and a refusal, and a small
 * cipher makes the protection of the token file visible. A restart is played either by forgetting
 * the process store or by calling openRun again on the same folder. Expected warnings have to be
 * registered before the step that logs them, because Qt Test fails a test whose ignored message
 * never comes.
 */
#include "services/local_storage_service.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// A secret store that is not there at all, like a desktop without a Secret Service.
class MissingSecretStore : public SecretStore {
public:
    // These three have no co_await or co_return, so they are plain functions: the exception leaves
    // the call itself, before there is a task to wait for. A caller that guards only the co_await
    // of a task it got earlier would miss it.
    QCoro::Task<std::optional<QString>> read(const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
    QCoro::Task<> write(const QString&, const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
    QCoro::Task<> remove(const QString&) override { throw SecretStoreUnavailable(QStringLiteral("no Secret Service")); }
};

// A store that takes the call and answers long after anyone waits, as when it waits on an
// unlock prompt that no one can see. It does answer in the end, so nothing is left running
// when the test is over.
class SilentSecretStore : public SecretStore {
public:
    // Counts the calls that are still waiting, across all instances. It is static because the
    // store objects are made by a factory and handed over, so a test has no object to ask.
    static inline int unanswered = 0;

    QCoro::Task<std::optional<QString>> read(const QString&) override
    {
        // The answer is an ordinary "not stored", but it comes long after the 50 ms timeout the
        // test sets, so the caller has given up by then.
        co_await late();
        co_return std::nullopt;
    }
    QCoro::Task<> write(const QString&, const QString&) override { co_await late(); }
    QCoro::Task<> remove(const QString&) override { co_await late(); }

private:
    // Neither this nor the methods that wait for it touch a member after resuming, so the wait may
    // outlast the store object.
    static QCoro::Task<> late()
    {
        ++unanswered;
        // 500 ms is ten times the 50 ms the test allows. The count goes down only after the sleep,
        // so zero means that each call that started has also resumed.
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        --unanswered;
    }
};

// A store that answers and refuses, as the Credential Manager refuses a secret over its 2,560
// bytes or a credential it cannot decrypt. What it holds is shared by the runs of a test.
class RefusingSecretStore : public SecretStore {
public:
    // Kept apart from the store so that it outlives it: a test holds one Contents and passes it to
    // a new store for each run, which is how a token is carried from one run to the next.
    struct Contents {
        QHash<QString, QString> secrets;
        bool refusesReads = false;
    };
    // 2,560 bytes of UTF-16.
    static constexpr qsizetype maxChars = 1280;

    explicit RefusingSecretStore(std::shared_ptr<Contents> contents) : _contents(std::move(contents)) {}

    QCoro::Task<std::optional<QString>> read(const QString& key) override
    {
        // Checked before the lookup, so with refusesReads set even an absent key is refused. The
        // throw is inside a coroutine and reaches the caller when the task is awaited.
        if (_contents->refusesReads)
            throw SecretStoreRefused(QStringLiteral("Could not decrypt data"));
        const auto it = _contents->secrets.constFind(key);
        // An absent key gives nullopt, which differs from a stored empty string.
        co_return it == _contents->secrets.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(const QString& key, const QString& value) override
    {
        // size() counts UTF-16 units of two bytes each: 1280 units make 2,560 bytes and pass, 1281
        // make 2,562 and are refused. The throw comes before the insert, so a refused write leaves
        // the earlier value in place, and it is up to the caller to remove it.
        if (value.size() > maxChars)
            throw SecretStoreRefused(QStringLiteral("Writing credentials failed: Win32 error code 1783"));
        _contents->secrets.insert(key, value);
        // Without this the body would hold no coroutine keyword, and a function that returns a
        // Task would end without returning one.
        co_return;
    }
    QCoro::Task<> remove(const QString& key) override
    {
        // Removing never refuses, and a key that is not there is passed over in silence.
        _contents->secrets.remove(key);
        co_return;
    }

private:
    std::shared_ptr<Contents> _contents;
};

// Stands in for DPAPI where the system's protection leaves bytes as they are: what it writes
// is not the token's bytes, and what another key sealed does not open.
class TestCipher : public UserDataProtection {
public:
    // The key is part of the header, so 'k' gives "sealed:k" and 'o' gives "sealed:o". That is how
    // unprotect tells a foreign key apart from its own.
    explicit TestCipher(char key) : _header(QByteArray("sealed:") + key), _key(key) {}

    QByteArray protect(const QByteArray& bytes) const override { return _header + flipped(bytes); }
    QByteArray unprotect(const QByteArray& bytes) const override
    {
        // Without the header check a wrong key would yield garbled bytes instead of a Failure, and
        // the caller could not tell that the file is not its own.
        if (!bytes.startsWith(_header))
            throw Failure(QStringLiteral("not sealed with this key"));
        return flipped(bytes.mid(_header.size()));
    }

private:
    // Takes its argument by value and changes the copy. XOR undoes itself, so the same function
    // seals and opens: with key 'k' (0x6b), 'a' (0x61) becomes 0x0a, and 0x0a becomes 0x61 again.
    QByteArray flipped(QByteArray bytes) const
    {
        for (char& byte : bytes)
            byte = char(byte ^ _key);
        return bytes;
    }

    QByteArray _header;
    char _key;
};

// DPAPI on Windows; on Linux the file's rights protect the token and its bytes stay as they are.
#ifdef Q_OS_WIN
constexpr bool systemSealsTheFile = true;
#else
constexpr bool systemSealsTheFile = false;
#endif

using Protection = std::shared_ptr<const UserDataProtection>;

// One run of the program on the files in `folder`: its settings in config/, where earlier
// versions also kept the token in clear, and its token file in local/.
std::shared_ptr<KeyValueStore> openRun(const QString& folder, std::unique_ptr<SecretStore> store, Protection protection)
{
    // Neither config/ nor local/ is created here; a test that plants a file in one of them first
    // has to make the folder itself.
    const QDir files(folder);
    auto run =
        std::make_shared<KeyValueStore>(std::make_unique<QSettings>(files.filePath(QStringLiteral("config/storage.ini")), QSettings::IniFormat),
                                        std::move(store), QSet<QString>{QStringLiteral("accessToken")},
                                        KeyValueStore::defaultSecretStoreTimeout,
                                        SecretFile{files.filePath(QStringLiteral("local/secrets.dat")), std::move(protection)});
    // The load is waited for before the run is returned, so warnings about the store are logged
    // inside this call and have to be expected before it. Later calls on the run find it loaded.
    awaitTask(run->load());
    return run;
}

std::shared_ptr<KeyValueStore> openRun(const QTemporaryDir& folder, std::unique_ptr<SecretStore> store, Protection protection)
{
    return openRun(folder.path(), std::move(store), std::move(protection));
}

// Takes every page left on the disk of `file`'s folder but `roomLeft` bytes of them.
void fillDisk(QFile& file, qint64 roomLeft)
{
    // Unbuffered, so that a full disk shows at once as a short write and not at a later flush.
    // QVERIFY returns from this function only; the caller has to check for the failure itself.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray page(4096, 'f');
    while (file.write(page) == page.size()) {
    }
    // Cuts off a partly written last page, then gives back roomLeft bytes. A filler of 1,050,000
    // bytes holds 256 whole pages, 1,048,576 bytes; with roomLeft 4096 it shrinks to 1,044,480.
    QVERIFY(file.resize((file.size() / page.size()) * page.size() - roomLeft));
}

// A file that is missing or cannot be opened reads as empty, and holdsNoneOf is true for empty
// bytes. A caller that needs the file to be there has to establish that separately.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Neither the UTF-8 nor the UTF-16 form of `text` is anywhere in `bytes`.
bool holdsNoneOf(const QByteArray& bytes, const QString& text)
{
    // The length is given in bytes, two for each unit, because ASCII text in UTF-16 is full of
    // zero bytes, at which a constructor without a length would stop.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return !bytes.contains(text.toUtf8()) && !bytes.contains(utf16);
}

// A mask: a file is owner-only when its permissions ANDed with this leave nothing.
const QFile::Permissions groupOrOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                         | QFile::ExeOther;

// Runs the read to its end; a failure in the task comes out of this call as an exception, which
// aValueThatIsNotTextFailsTheRead relies on.
std::optional<QString> read(LocalStorageService& storage, LocalStorageKey storageKey)
{
    return awaitTask(storage.getFromLocalStorage(storageKey));
}

}  // namespace

class TestLocalStorage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // what the row before it stored.
    void init() { testEnvironment().clearStorage(); }

    // These texts are the names that values are stored under, so changing one would leave what
    // users have already saved out of reach.
    void keyTextsAreTheValueNames()
    {
        QCOMPARE(key(LocalStorageKey::accessToken), "accessToken");
        QCOMPARE(key(LocalStorageKey::userIdIndex), "userIdIndex");
        QCOMPARE(key(LocalStorageKey::userId), "userId");
    }

    void readingOpensTheStoreAndAbsentKeysReadAsAbsent()
    {
        LocalStorageService storage;
        // Asked before the first read, since that read is what opens the service.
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
        // This read opens the second service and also shows that the save above left nothing
        // behind.
        QCOMPARE(read(opened, LocalStorageKey::userId), std::nullopt);
        awaitTask(opened.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("agent")));
        // The value exists by now, so a removal that did go through would be seen in the next
        // read.
        awaitTask(unopened.removeFromLocalStorage(LocalStorageKey::userId));
        QCOMPARE(read(opened, LocalStorageKey::userId), QStringLiteral("agent"));
    }

    void aSaveIsSeenByEveryHandleAtOnce()
    {
        LocalStorageService writer;
        LocalStorageService reader;
        // Both are opened first, because a save on an unopened service does nothing and the test
        // would then compare two absent values.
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
        // Without this the new service would join the store still in memory, and the reads below
        // would say nothing about what reached the disk.
        KeyValueStore::forgetProcessStore();

        LocalStorageService restarted;
        QCOMPARE(read(restarted, LocalStorageKey::accessToken), QStringLiteral("secret-token"));
        QCOMPARE(read(restarted, LocalStorageKey::userIdIndex), QStringLiteral("42"));
        QCOMPARE(read(restarted, LocalStorageKey::userId), QStringLiteral("중개사 1"));

        QFile settings(testEnvironment().settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        // Shows that the settings were written to this file, without which the two checks for
        // absence below would pass on an empty one.
        QVERIFY(text.contains("userIdIndex"));
        QVERIFY(!text.contains("secret-token"));
        QVERIFY(!text.contains("accessToken"));
    }

    void aValueThatIsNotTextFailsTheRead()
    {
        {
            // The inner scope matters: QSettings writes its changes at the latest when it is
            // destroyed, so the list is in the file before the service opens it.
            QSettings settings(testEnvironment().settingsFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("userId"), QStringList{"a", "b"});
        }
        LocalStorageService storage;
        QVERIFY_THROWS_EXCEPTION(Failure, read(storage, LocalStorageKey::userId));
    }

    void aStoreThatDoesNotAnswerLeavesTheTokenInAnOwnerOnlyFile_data()
    {
        // The reason is the text the warning gives in brackets. For the missing store it is the
        // message of the exception; for the silent one it follows from the 50 ms timeout set in
        // the test.
        QTest::addColumn<bool>("isSilent");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no store at all") << false << "no Secret Service";
        QTest::newRow("a store that never answers") << true << "no answer within 50 ms";
    }

    void aStoreThatDoesNotAnswerLeavesTheTokenInAnOwnerOnlyFile()
    {
        QFETCH(bool, isSilent);
        QFETCH(QString, reason);
        const QString tokenFile = testEnvironment().secretFile();
        const auto missingStore = [isSilent]() -> std::unique_ptr<SecretStore> {
            if (isSilent)
                return std::make_unique<SilentSecretStore>();
            return std::make_unique<MissingSecretStore>();
        };
        // Timeout and factory belong to the process and not to a service, so they are set, and the
        // earlier store forgotten, before the first service here opens.
        KeyValueStore::setSecretStoreTimeout(std::chrono::milliseconds(50));
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory(missingStore);
        {
            LocalStorageService storage;
            // The whole text is matched, including the reason and the path. It is registered
            // before the read because that read opens the store and logs the warning.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("No secret store answers (%1); the access token is kept "
                                                                         "in the file %2, for this user only")
                                                              .arg(reason, tokenFile)));
            QCOMPARE(read(storage, LocalStorageKey::accessToken), std::nullopt);
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("token-2")));
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::userId, QStringLiteral("agent")));
            QCOMPARE(read(storage, LocalStorageKey::accessToken), QStringLiteral("token-2"));
        }
        // Checks both sides: nobody else has any right, and the owner can still read the file.
        // Permissions of zero would satisfy the first check alone.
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
        // Replaces the factory that made the unanswering store, after the old process store is
        // forgotten and before the next service opens.
        testEnvironment().useMemorySecrets();
        LocalStorageService answered;
        QCOMPARE(read(answered, LocalStorageKey::accessToken), QStringLiteral("token-2"));
        // Asks the secret store directly, since the service could also have served the token from
        // memory or from the file.
        QCOMPARE(awaitTask(testEnvironment().secrets()->read("accessToken")), QStringLiteral("token-2"));
        QVERIFY(!QFileInfo::exists(tokenFile));
        // The timeout is process-wide and would otherwise stay at 50 ms for the tests that follow.
        KeyValueStore::setSecretStoreTimeout(KeyValueStore::defaultSecretStoreTimeout);
        // Keeps the event loop turning until the last late answer has resumed, so that no
        // coroutine is left over. In the row without a store the count is zero from the start.
        QTRY_COMPARE(SilentSecretStore::unanswered, 0);
    }

    void aLogoutInFileModeLeavesNoFile()
    {
        const QString tokenFile = testEnvironment().secretFile();
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory([] { return std::make_unique<MissingSecretStore>(); });
        LocalStorageService storage;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No secret store answers"));
        awaitTask(storage.ensureInitialized());
        awaitTask(storage.saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("token-3")));
        // The file has to be seen here first, or its absence after the removal would prove
        // nothing.
        QVERIFY(QFileInfo::exists(tokenFile));
        awaitTask(storage.removeFromLocalStorage(LocalStorageKey::accessToken));
        QVERIFY(!QFileInfo::exists(tokenFile));
    }

    // The Credential Manager refuses a token over its size, say: the token lasts this run in
    // memory, goes to no file, and the token the store held from before goes too, so the next
    // start does not sign in with it.
    void aTokenTheStoreRefusesLastsThisRunOnly()
    {
        QTemporaryDir folder;
        auto contents = std::make_shared<RefusingSecretStore::Contents>();
        contents->secrets.insert(QStringLiteral("accessToken"), QStringLiteral("token-of-last-week"));
        // One unit over the limit, 1281, the shortest token that the store refuses.
        const QString longToken(RefusingSecretStore::maxChars + 1, u't');
        {
            auto run = openRun(folder, std::make_unique<RefusingSecretStore>(contents), UserDataProtection::forCurrentUser());
            QCOMPARE(run->getString(QStringLiteral("accessToken")), QStringLiteral("token-of-last-week"));
            QTest::ignoreMessage(QtWarningMsg, "KeyValueStore: the secret store refused to keep \"accessToken\", which lasts this run "
                                               "only: Writing credentials failed: Win32 error code 1783");
            awaitTask(run->setString(QStringLiteral("accessToken"), longToken));
            QCOMPARE(run->getString(QStringLiteral("accessToken")), longToken);
        }
        // The refused write did not touch last week's token in the store, so an empty store means
        // that the run removed it.
        QVERIFY(contents->secrets.isEmpty());
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("local/secrets.dat"))));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("config/secrets.json"))));

        // The same contents are handed to a new store, so this run would find the old token if it
        // had been left there.
        auto next = openRun(folder, std::make_unique<RefusingSecretStore>(contents), UserDataProtection::forCurrentUser());
        QCOMPARE(next->getString(QStringLiteral("accessToken")), std::nullopt);
    }

    void aReadTheStoreRefusesReadsAsNothingStored()
    {
        QTemporaryDir folder;
        auto contents = std::make_shared<RefusingSecretStore::Contents>();
        contents->secrets.insert(QStringLiteral("accessToken"), QStringLiteral("token-1"));
        // Only reads refuse; the entry itself stays in the store.
        contents->refusesReads = true;
        QTest::ignoreMessage(QtWarningMsg, "KeyValueStore: the secret store refused to read \"accessToken\", which reads as not "
                                           "stored: Could not decrypt data");
        auto run = openRun(folder, std::make_unique<RefusingSecretStore>(contents), UserDataProtection::forCurrentUser());
        QCOMPARE(run->getString(QStringLiteral("accessToken")), std::nullopt);
        // A refusal does not switch the run to file mode, unlike a store that is not available, so
        // no token file may appear.
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("local/secrets.dat"))));
    }

    void theTokenFileHoldsNoClearToken_data()
    {
        QTest::addColumn<Protection>("protection");
        // The conversion to Protection is needed: Qt Test wants the exact type of the column, and
        // a pointer to TestCipher is another type.
        QTest::newRow("a cipher") << Protection(std::make_shared<TestCipher>('k'));
        // Where the system's protection leaves the bytes as they are, the token would be readable
        // in the file and this row would fail.
        if (systemSealsTheFile)
            QTest::newRow("the system's own") << UserDataProtection::forCurrentUser();
    }

    void theTokenFileHoldsNoClearToken()
    {
        QFETCH(Protection, protection);
        QTemporaryDir folder;
        const QString token = QStringLiteral("토큰-eyJhbGciOiJIUzI1NiJ9.secret");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No secret store answers"));
        // The run is a temporary that lives until the end of this statement, long enough for the
        // write to finish. After that only the file holds the token.
        awaitTask(openRun(folder, std::make_unique<MissingSecretStore>(), protection)->setString(QStringLiteral("accessToken"), token));

        const QByteArray bytes = fileBytes(folder.filePath(QStringLiteral("local/secrets.dat")));
        QVERIFY(!bytes.isEmpty());
        QVERIFY(holdsNoneOf(bytes, token));

        // Each run without a store logs its own warning, and one registration covers one message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No secret store answers"));
        auto next = openRun(folder, std::make_unique<MissingSecretStore>(), protection);
        QCOMPARE(next->getString(QStringLiteral("accessToken")), token);
    }

    void aTokenFileThatDoesNotUnprotectHoldsNoToken_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Protection>("protection");
        // The file begins with "sealed:o" and the run expects "sealed:k", so unprotect throws
        // although the JSON inside is well formed.
        QTest::newRow("another user's") << TestCipher('o').protect(R"({"accessToken":"token-of-another-user"})")
                                        << Protection(std::make_shared<TestCipher>('k'));
        QTest::newRow("damaged") << QByteArray("\x01\x00\x00\x00garbage") << UserDataProtection::forCurrentUser();
    }

    void aTokenFileThatDoesNotUnprotectHoldsNoToken()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Protection, protection);
        QTemporaryDir folder;
        // Opening a QFile for writing does not create missing folders, and the temporary folder
        // starts out empty.
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("local"))));
        QFile file(folder.filePath(QStringLiteral("local/secrets.dat")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes the bytes, so the run reads the whole file.
        file.close();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No secret store answers"));
        // The second expected warning, besides the one about the store. The path is escaped
        // because a dot in it would otherwise match any character.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^KeyValueStore: a kept token is ignored: the token file %1 does not")
                                                    .arg(QRegularExpression::escape(file.fileName()))));
        auto run = openRun(folder, std::make_unique<MissingSecretStore>(), protection);
        QCOMPARE(run->getString(QStringLiteral("accessToken")), std::nullopt);
    }

    // An earlier version kept the token in clear beside the settings; where this version keeps
    // its file elsewhere (Windows), that clear copy moves and goes.
    void aClearTokenFileOfAnEarlierVersionMovesAndGoes_data()
    {
        QTest::addColumn<bool>("storeAnswers");
        QTest::newRow("into the store") << true;
        QTest::newRow("into the protected file") << false;
    }

    void aClearTokenFileOfAnEarlierVersionMovesAndGoes()
    {
        QFETCH(bool, storeAnswers);
        QTemporaryDir folder;
        const QString earlierFile = folder.filePath(QStringLiteral("config/secrets.json"));
        const QString tokenFile = folder.filePath(QStringLiteral("local/secrets.dat"));
        // Plants the earlier file through FileSecretStore without protection, so its format is the
        // one the program itself reads.
        awaitTask(
            FileSecretStore(earlierFile, UserDataProtection::none()).write(QStringLiteral("accessToken"), QStringLiteral("token-of-1.0")));
        auto contents = std::make_shared<RefusingSecretStore::Contents>();
        // Called once for each run. Arguments are evaluated before openRun's body, so the warning
        // is registered in time, and only in the row that will log it.
        const auto store = [&]() -> std::unique_ptr<SecretStore> {
            if (storeAnswers)
                return std::make_unique<RefusingSecretStore>(contents);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No secret store answers"));
            return std::make_unique<MissingSecretStore>();
        };
        const Protection cipher = std::make_shared<TestCipher>('k');

        QCOMPARE(openRun(folder, store(), cipher)->getString(QStringLiteral("accessToken")), QStringLiteral("token-of-1.0"));
        QVERIFY(!QFileInfo::exists(earlierFile));
        if (storeAnswers) {
            // The token has to be in exactly one place: in the store with no file beside it, or
            // else in the sealed file.
            QCOMPARE(contents->secrets.value(QStringLiteral("accessToken")), QStringLiteral("token-of-1.0"));
            QVERIFY(!QFileInfo::exists(tokenFile));
        } else {
            QVERIFY(holdsNoneOf(fileBytes(tokenFile), QStringLiteral("token-of-1.0")));
        }
        // The clear file is gone by now, so this second run can have the token only from the place
        // it was moved to.
        QCOMPARE(openRun(folder, store(), cipher)->getString(QStringLiteral("accessToken")), QStringLiteral("token-of-1.0"));
    }

    // Every token renewal saves, an unchanged id too: a disk that takes no more must leave the
    // settings as they were, not an empty file that loses the agent's id (and with it the
    // real-time connection), the muted conversations and the alert settings.
    void aDiskThatTakesNoMoreKeepsTheEarlierSettings_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("full") << "full";
        QTest::newRow("room for part of the file") << "room for part";
        QTest::newRow("read-only") << "read-only";
    }

    void aDiskThatTakesNoMoreKeepsTheEarlierSettings()
    {
        QFETCH(QString, disk);
        const QString smallDisk = qEnvironmentVariable("TOVANEL_TEST_SMALL_DISK");
        if (smallDisk.isEmpty())
            QSKIP("no small disk to fill here (tests/linux/with_small_disk.sh mounts one)");
        QTemporaryDir folder(QDir(smallDisk).filePath(QStringLiteral("run-XXXXXX")));
        QVERIFY(folder.isValid());
        const QString settingsFile = folder.filePath(QStringLiteral("config/storage.ini"));
        // Each call makes a store with empty contents of its own; it answers normally, so no
        // warning about secrets mixes with the one about the settings file.
        const auto store = [] { return std::make_unique<RefusingSecretStore>(std::make_shared<RefusingSecretStore::Contents>()); };
        // Muted conversations enough that the file takes more than one page of the disk.
        QStringList mutedIds;
        for (int id = 100000; id < 101000; ++id)
            mutedIds << QString::number(id);
        // 1000 ids of six digits and 999 spaces make 6,999 characters, more than one page of 4,096
        // bytes. In the row with one page free, a new copy of the file would fit in part only.
        const QString muted = mutedIds.join(u' ');
        const QString mutedKey = QStringLiteral("notificationSettings/mutedConversations");
        auto run = openRun(folder.path(), store(), UserDataProtection::forCurrentUser());
        awaitTask(run->setString(QStringLiteral("userIdIndex"), QStringLiteral("42")));
        awaitTask(run->setString(mutedKey, muted));
        // The exact bytes to compare with after the failed write. The size is checked too, since
        // the partial-write row depends on it.
        const QByteArray earlier = fileBytes(settingsFile);
        QVERIFY(earlier.contains("userIdIndex=42") && earlier.size() > 4096);

        QFile filler(folder.filePath(QStringLiteral("filler")));
        // A failed check returns from the test at once, and this then makes the disk writable
        // again. It is declared after the folder and so runs before the folder's destructor, which
        // has to delete files there.
        auto writable = qScopeGuard([&] {
            if (disk == "read-only")
                QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"), smallDisk});
        });
        if (disk == "read-only")
            QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), smallDisk}), 0);
        else
            fillDisk(filler, disk == "full" ? 0 : 4096);
        // A QVERIFY or QCOMPARE that fails in fillDisk ends only that function, so the test has to
        // stop here itself.
        if (QTest::currentTestFailed())
            return;

        // The last dot stands for any one character: some reason has to follow the colon, but its
        // wording depends on how the disk fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^KeyValueStore: the settings file %1 keeps its earlier "
                                                                             "contents, and the change lasts until a later write succeeds: .")
                                                                  .arg(QRegularExpression::escape(settingsFile))));
        // The value is the same as before, and still the save has to try the disk: the expected
        // warning would be missing if unchanged values were skipped.
        awaitTask(run->setString(QStringLiteral("userIdIndex"), QStringLiteral("42")));
        QCOMPARE(fileBytes(settingsFile), earlier);
        // No half-written temporary file may stay beside the settings; hidden files are listed
        // too, and the filler lies outside config/.
        QCOMPARE(QDir(folder.filePath(QStringLiteral("config"))).entryList(QDir::Files | QDir::Hidden), QStringList{"storage.ini"});
        QCOMPARE(run->getString(QStringLiteral("userIdIndex")), QStringLiteral("42"));

        // What changed meanwhile goes with the next write that has room.
        awaitTask(run->setString(QStringLiteral("userId"), QStringLiteral("중개사 1")));
        // From here the test remounts the disk itself and checks the result, so the guard must not
        // do it a second time.
        writable.dismiss();
        if (disk == "read-only")
            QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"), smallDisk}), 0);
        else
            QVERIFY(filler.remove());
        // The muted list has not changed; this save is only the occasion for userId, set while the
        // disk took nothing, to reach the file along with it.
        awaitTask(run->setString(mutedKey, muted));
        auto next = openRun(folder.path(), store(), UserDataProtection::forCurrentUser());
        QCOMPARE(next->getString(QStringLiteral("userIdIndex")), QStringLiteral("42"));
        QCOMPARE(next->getString(QStringLiteral("userId")), QStringLiteral("중개사 1"));
        QCOMPARE(next->getString(mutedKey), muted);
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
        // Done between forgetting the store and opening it again, so that the opening meets a file
        // others can read.
        QVERIFY(QFile::setPermissions(testEnvironment().settingsFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        LocalStorageService restarted;
        QCOMPARE(read(restarted, LocalStorageKey::userId), QStringLiteral("agent"));
        // Only a read came in between and no save, so it is the opening that took the right away.
        QCOMPARE(QFileInfo(testEnvironment().settingsFile()).permissions() & groupOrOthers, QFile::Permissions());
    }
};

TOVANEL_TEST_MAIN(TestLocalStorage)
#include "test_local_storage.moc"
