/*
 * Gives a test executable a temporary home for its settings and files, keeps its secrets in
 * memory, and hands out an emptied, opened store on demand. The constructor redirects the places
 * Qt and the key-value store look in and then clears storage, so it must run before either is
 * used. Reopening the process store reaches the same secrets through the factory set here, until
 * the next clearing puts a new memory store in their place.
 */
#include "support/test_environment.h"

#include "core/service_locator.h"
#include "platform/key_value_store.h"
#include "platform/package_info.h"
#include "services/login_status_service.h"
#include "support/await_task.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// Lets the shared memory store survive each reopening of the process store.
class SharedSecretStore : public SecretStore {
public:
    explicit SharedSecretStore(std::shared_ptr<SecretStore> target) : _target(std::move(target)) {}
    QCoro::Task<std::optional<QString>> read(const QString& key) override { return _target->read(key); }
    QCoro::Task<> write(const QString& key, const QString& value) override { return _target->write(key, value); }
    QCoro::Task<> remove(const QString& key) override { return _target->remove(key); }

private:
    std::shared_ptr<SecretStore> _target;
};

}  // namespace

TestEnvironment::TestEnvironment() : _secrets(std::make_shared<MemorySecretStore>())
{
    // Qt picks its platform plugin when the application object is made, so this has to be set
    // earlier.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QDir(_home.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(_home.path()).filePath(QStringLiteral("cache")).toUtf8());
    // Windows keeps settings under the user's profile whatever the environment says.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir(_home.path()).filePath(QStringLiteral("config")));
#ifdef Q_OS_WIN
    // The factory ignores its argument and answers with the one path worked out here.
    KeyValueStore::setSecretFileFactory([file = secretFile()](const QString&) { return SecretFile{file}; });
#endif
    clearStorage();
}

void TestEnvironment::clearStorage()
{
    // The store is let go before its files are removed, so the next opening starts from the empty
    // folder.
    KeyValueStore::forgetProcessStore();
    QFile::remove(settingsFile());
    QFile::remove(QFileInfo(settingsFile()).dir().filePath(QStringLiteral("secrets.json")));
    QFile::remove(secretFile());
    _secrets = std::make_shared<MemorySecretStore>();
    // The earlier factory still holds the old memory store; without this call the next opening
    // would bring its secrets back.
    useMemorySecrets();
}

void TestEnvironment::useMemorySecrets()
{
    // Each opening gets a new wrapper to own, while the captured pointer keeps the secrets
    // themselves alive between openings.
    KeyValueStore::setSecretStoreFactory([secrets = _secrets] { return std::make_unique<SharedSecretStore>(secrets); });
}

std::shared_ptr<LocalStorageService> TestEnvironment::startFresh()
{
    clearStorage();
    ServiceLocator::instance().reset();
    ServiceLocator::instance().registerSingleton(std::make_shared<LoginStatusService>());
    auto storage = std::make_shared<LocalStorageService>();
    awaitTask(storage->ensureInitialized());
    return storage;
}

QString TestEnvironment::settingsFile() const
{
    return QDir(_home.path()).filePath(QStringLiteral("config/%1/storage.ini").arg(PackageInfo::current().packageName));
}

QString TestEnvironment::secretFile() const
{
#ifdef Q_OS_WIN
    return QDir(_home.path()).filePath(QStringLiteral("local/%1/secrets.dat").arg(PackageInfo::current().packageName));
#else
    return secretFallbackFile(settingsFile());
#endif
}

TestEnvironment& testEnvironment()
{
    // Built on the first call and kept until the process exits, and the temporary folder with it.
    static TestEnvironment environment;
    return environment;
}
