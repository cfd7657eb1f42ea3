#include "platform/key_value_store.h"

#include "core/console.h"
#include "platform/keychain_secret_store.h"
#include "platform/package_info.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

std::shared_ptr<KeyValueStore>& processStore()
{
    static std::shared_ptr<KeyValueStore> store;
    return store;
}

KeyValueStore::SecretStoreFactory& secretStoreFactory()
{
    static KeyValueStore::SecretStoreFactory factory = [] {
        return std::make_unique<KeychainSecretStore>(PackageInfo::current().packageName);
    };
    return factory;
}

std::chrono::milliseconds& secretStoreTimeout()
{
    static std::chrono::milliseconds limit = KeyValueStore::defaultSecretStoreTimeout;
    return limit;
}

std::unique_ptr<QSettings> openSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                PackageInfo::current().packageName, QStringLiteral("storage"));
    // Made owner-only before QSettings first writes it; its later writes keep those rights.
    // Where it cannot be, the settings file reports its own failure when it is used.
    makeOwnerOnlyFile(settings->fileName());
    return settings;
}

// The access token is a secret and never goes to the clear settings file.
const QSet<QString> secretKeys{QStringLiteral("accessToken")};

}  // namespace

QCoro::Task<std::shared_ptr<KeyValueStore>> KeyValueStore::open()
{
    if (auto existing = processStore()) {
        if (!existing->_isLoaded)
            co_await qCoro(existing.get(), &KeyValueStore::loadFinished);
        if (existing->_loadError)
            throw Failure(*existing->_loadError);
        co_return existing;
    }
    auto store = std::make_shared<KeyValueStore>(openSettings(), secretStoreFactory()(), secretKeys, secretStoreTimeout());
    processStore() = store;
    try {
        co_await store->load();
    } catch (...) {
        // Let the next open try again rather than keep a store that never loaded.
        if (processStore() == store)
            processStore().reset();
        throw;
    }
    co_return store;
}

void KeyValueStore::setSecretStoreFactory(SecretStoreFactory factory)
{
    secretStoreFactory() = std::move(factory);
}

void KeyValueStore::setSecretStoreTimeout(std::chrono::milliseconds limit)
{
    secretStoreTimeout() = limit;
}

void KeyValueStore::forgetProcessStore()
{
    processStore().reset();
}

KeyValueStore::KeyValueStore(std::unique_ptr<QSettings> settings, std::unique_ptr<SecretStore> secrets,
                             QSet<QString> secretKeys, std::chrono::milliseconds secretsTimeout)
    : _settings(std::move(settings)),
      _secrets(std::make_unique<TimedSecretStore>(std::shared_ptr<SecretStore>(std::move(secrets)), secretsTimeout)),
      _secretKeys(std::move(secretKeys))
{
}

QCoro::Task<> KeyValueStore::load()
{
    try {
        _loadSettings();
        co_await _loadSecrets();
    } catch (...) {
        _loadError = failureText(std::current_exception());
    }
    _isLoaded = true;
    emit loadFinished();
    if (_loadError)
        throw Failure(*_loadError);
}

void KeyValueStore::_loadSettings()
{
    if (_settings->status() != QSettings::NoError)
        throw Failure(QStringLiteral("the settings file %1 cannot be read").arg(_settings->fileName()));
    for (const QString& key : _settings->allKeys()) {
        if (!_secretKeys.contains(key))
            _values.insert(key, _settings->value(key));
    }
}

QCoro::Task<> KeyValueStore::_loadSecrets()
{
    std::optional<QString> unavailable;
    for (const QString& key : std::as_const(_secretKeys)) {
        try {
            const std::optional<QString> secret = co_await _secrets->read(key);
            if (secret)
                _values.insert(key, *secret);
        } catch (const SecretStoreUnavailable& error) {
            unavailable = QString::fromUtf8(error.what());
            break;
        }
    }
    if (unavailable) {
        co_await _loadSecretsFromFile(*unavailable);
        co_return;
    }
    // The store answers again: what the file kept meanwhile is newer, and moves there.
    FileSecretStore file(_secretsFilePath());
    if (!file.exists())
        co_return;
    for (const QString& key : std::as_const(_secretKeys)) {
        const std::optional<QString> kept = co_await file.read(key);
        if (!kept)
            continue;
        try {
            co_await _secrets->write(key, *kept);
        } catch (const SecretStoreUnavailable& error) {
            unavailable = QString::fromUtf8(error.what());
            break;
        }
        _values.insert(key, *kept);
    }
    if (unavailable)
        co_await _loadSecretsFromFile(*unavailable);
    else
        file.removeFile();
}

QCoro::Task<> KeyValueStore::_loadSecretsFromFile(const QString& reason)
{
    _keepSecretsInFile(reason);
    for (const QString& key : std::as_const(_secretKeys)) {
        const std::optional<QString> secret = co_await _secrets->read(key);
        if (secret)
            _values.insert(key, *secret);
    }
}

std::optional<QString> KeyValueStore::getString(const QString& key) const
{
    const auto it = _values.constFind(key);
    if (it == _values.cend())
        return std::nullopt;
    if (it->typeId() != QMetaType::QString)
        throw Failure(QStringLiteral("the value stored under \"%1\" is not text").arg(key));
    return it->toString();
}

QCoro::Task<> KeyValueStore::setString(const QString& key, const QString& value)
{
    _values.insert(key, value);
    if (_secretKeys.contains(key)) {
        co_await _persistSecret(key, value);
    } else {
        _settings->setValue(key, value);
        _syncSettings();
    }
}

QCoro::Task<> KeyValueStore::remove(const QString& key)
{
    _values.remove(key);
    if (_secretKeys.contains(key)) {
        co_await _persistSecret(key, std::nullopt);
    } else {
        _settings->remove(key);
        _syncSettings();
    }
}

QCoro::Task<> KeyValueStore::_persistSecret(const QString& key, std::optional<QString> value)
{
    std::optional<QString> unavailable;
    try {
        if (value)
            co_await _secrets->write(key, *value);
        else
            co_await _secrets->remove(key);
    } catch (const SecretStoreUnavailable& error) {
        unavailable = QString::fromUtf8(error.what());
    }
    if (!unavailable)
        co_return;
    // Losing the store must not break a sign-in: the file takes the value instead.
    _keepSecretsInFile(*unavailable);
    if (value)
        co_await _secrets->write(key, *value);
    else
        co_await _secrets->remove(key);
}

void KeyValueStore::_syncSettings()
{
    _settings->sync();
    if (_settings->status() != QSettings::NoError)
        throw Failure(QStringLiteral("the settings file %1 cannot be written").arg(_settings->fileName()));
}

void KeyValueStore::_keepSecretsInFile(const QString& reason)
{
    if (_areSecretsInFile)
        return;
    _areSecretsInFile = true;
    auto file = std::make_unique<FileSecretStore>(_secretsFilePath());
    qWarning().noquote() << QStringLiteral("No secret store answers (%1); the access token is kept in the owner-only file %2")
                                .arg(reason, file->path());
    _secrets = std::move(file);
}

QString KeyValueStore::_secretsFilePath() const
{
    return QFileInfo(_settings->fileName()).absoluteDir().filePath(QStringLiteral("secrets.json"));
}
