#include "platform/key_value_store.h"

#include "core/console.h"
#include "platform/keychain_secret_store.h"
#include "platform/package_info.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryFile>

namespace {

std::shared_ptr<KeyValueStore>& processStore()
{
    static std::shared_ptr<KeyValueStore> store;
    return store;
}

KeyValueStore::SecretStoreFactory& secretStoreFactory()
{
    static KeyValueStore::SecretStoreFactory factory = [] { return std::make_unique<KeychainSecretStore>(PackageInfo::current().packageName); };
    return factory;
}

KeyValueStore::SecretFileFactory& secretFileFactory()
{
    static KeyValueStore::SecretFileFactory factory = [](const QString& settingsFile) { return SecretFile{secretFallbackFile(settingsFile)}; };
    return factory;
}

std::chrono::milliseconds& secretStoreTimeout()
{
    static std::chrono::milliseconds limit = KeyValueStore::defaultSecretStoreTimeout;
    return limit;
}

std::unique_ptr<QSettings> openSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, PackageInfo::current().packageName,
                                                QStringLiteral("storage"));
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
    std::unique_ptr<QSettings> settings = openSettings();
    SecretFile fallback = secretFileFactory()(settings->fileName());
    auto store = std::make_shared<KeyValueStore>(std::move(settings), secretStoreFactory()(), secretKeys, secretStoreTimeout(),
                                                 std::move(fallback));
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

void KeyValueStore::setSecretFileFactory(SecretFileFactory factory)
{
    secretFileFactory() = std::move(factory);
}

void KeyValueStore::setSecretStoreTimeout(std::chrono::milliseconds limit)
{
    secretStoreTimeout() = limit;
}

void KeyValueStore::forgetProcessStore()
{
    processStore().reset();
}

KeyValueStore::KeyValueStore(std::unique_ptr<QSettings> settings, std::unique_ptr<SecretStore> secrets, QSet<QString> secretKeys,
                             std::chrono::milliseconds secretsTimeout, SecretFile fallback)
    : _settings(std::move(settings)),
      _secrets(std::make_unique<TimedSecretStore>(std::shared_ptr<SecretStore>(std::move(secrets)), secretsTimeout)),
      _fallback(std::move(fallback)),
      _secretKeys(std::move(secretKeys))
{
    if (_fallback.path.isEmpty())
        _fallback.path = secretFallbackFile(_settings->fileName());
}

QCoro::Task<> KeyValueStore::load()
{
    try {
        _loadSettings();
        co_await _readSecretStore();
        co_await _takeOverKeptSecrets();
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

QCoro::Task<> KeyValueStore::_readSecretStore()
{
    for (const QString& key : std::as_const(_secretKeys)) {
        std::optional<QString> unavailable;
        try {
            const std::optional<QString> secret = co_await _secrets->read(key);
            if (secret)
                _values.insert(key, *secret);
        } catch (const SecretStoreUnavailable& error) {
            unavailable = error.message();
        } catch (const SecretStoreRefused&) {
            printFailure(QStringLiteral("KeyValueStore: the secret store refused to read \"%1\", which reads as not stored: ").arg(key));
        }
        if (unavailable) {
            _keepSecretsInFile(*unavailable);
            co_return;
        }
    }
}

// What was kept outside the store (the fallback file, and the clear file of an earlier version
// where that lived elsewhere) is newer than what the store holds: it goes wherever secrets go
// now, and the files that no longer serve go, so no copy of the token stays behind in them.
QCoro::Task<> KeyValueStore::_takeOverKeptSecrets()
{
    std::vector<FileSecretStore> sources;
    if (QFileInfo(_earlierSecretsFile()).absoluteFilePath() != QFileInfo(_fallback.path).absoluteFilePath())
        sources.emplace_back(_earlierSecretsFile(), UserDataProtection::none());
    sources.emplace_back(_fallback.path, _fallback.protection);

    // The earlier version's file first: the fallback file, written by this version, is newer.
    QHash<QString, QString> kept;
    for (const FileSecretStore& source : sources) {
        try {
            kept.insert(source.readAll());
        } catch (const Failure&) {
            printFailure(QStringLiteral("KeyValueStore: a kept token is ignored: "));
        }
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (!_secretKeys.contains(it.key()))
            continue;
        const QString key = it.key();
        const std::optional<QString> value = it.value();
        _values.insert(key, *value);
        QCoro::Task<> persisting = _persistSecret(key, value);
        co_await std::move(persisting);
    }
    for (FileSecretStore& source : sources) {
        if (!_areSecretsInFile || source.path() != _fallback.path)
            source.removeFile();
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
        _writeSettings();
    }
}

QCoro::Task<> KeyValueStore::remove(const QString& key)
{
    _values.remove(key);
    if (_secretKeys.contains(key)) {
        co_await _persistSecret(key, std::nullopt);
    } else {
        _writeSettings();
    }
}

QCoro::Task<> KeyValueStore::_persistSecret(const QString& key, std::optional<QString> value)
{
    std::optional<QString> unavailable;
    bool isRefused = false;
    try {
        if (value)
            co_await _secrets->write(key, *value);
        else
            co_await _secrets->remove(key);
    } catch (const SecretStoreUnavailable& error) {
        unavailable = error.message();
    } catch (const SecretStoreRefused&) {
        isRefused = true;
        if (value)
            printFailure(QStringLiteral("KeyValueStore: the secret store refused to keep \"%1\", which lasts this run only: ").arg(key));
        else
            printFailure(QStringLiteral("KeyValueStore: the secret store refused to remove \"%1\": ").arg(key));
    }
    // A store that answers and refuses is no reason to write the secret anywhere else; what it
    // still holds from before must not come back at the next start instead.
    if (isRefused && value)
        co_await _removeStaleSecret(key);
    if (!unavailable)
        co_return;
    // Losing the store must not break a sign-in: the file takes the value instead.
    _keepSecretsInFile(*unavailable);
    if (value)
        co_await _secrets->write(key, *value);
    else
        co_await _secrets->remove(key);
}

QCoro::Task<> KeyValueStore::_removeStaleSecret(const QString& key)
{
    // Said once already, with the refusal; a store that refuses this as well keeps the old value.
    try {
        co_await _secrets->remove(key);
    } catch (const Failure&) {
    }
}

void KeyValueStore::_writeSettings()
{
    const QString path = _settings->fileName();
    try {
        replaceOwnerOnlyFile(path, _settingsText());
    } catch (const Failure&) {
        // Every write carries every value, so the next one that succeeds keeps this change too.
        printFailure(QStringLiteral("KeyValueStore: the settings file %1 keeps its earlier contents, and the change lasts "
                                    "until a later write succeeds: ")
                         .arg(path));
    }
}

QByteArray KeyValueStore::_settingsText() const
{
    // QSettings writes its INI text to files only, and Qt 6.4's own replacement of the file keeps
    // one cut short by a full disk and reports no error (every token renewal saves, so this
    // emptied the settings). So it writes a scratch file beside them, which must read back whole
    // before anything replaces them.
    const QString path = _settings->fileName();
    // The folder, as QSettings would make it.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Failure(QStringLiteral("its folder cannot be made"));
    // A full disk is the usual cause; the figure tells it from a folder that refuses.
    const auto trialFailed = [&folder](const char* how) {
        return Failure(QStringLiteral("a trial copy beside it %1 (%2 bytes free on its disk)")
                           .arg(QLatin1String(how))
                           .arg(QStorageInfo(folder).bytesAvailable()));
    };
    QString scratchPath;
    {
        QTemporaryFile scratch(path + QStringLiteral(".XXXXXX"));
        scratch.setAutoRemove(false);
        if (!scratch.open())
            throw Failure(QStringLiteral("a trial copy beside it cannot be made: %1").arg(scratch.errorString()));
        scratchPath = scratch.fileName();
    }
    const auto removeScratch = qScopeGuard([&scratchPath] { QFile::remove(scratchPath); });
    QHash<QString, QVariant> plain;
    for (auto it = _values.cbegin(); it != _values.cend(); ++it) {
        if (!_secretKeys.contains(it.key()))
            plain.insert(it.key(), it.value());
    }
    {
        QSettings scratch(scratchPath, QSettings::IniFormat);
        for (auto it = plain.cbegin(); it != plain.cend(); ++it)
            scratch.setValue(it.key(), it.value());
        scratch.sync();
        if (scratch.status() != QSettings::NoError)
            throw trialFailed("cannot be written");
    }
    const QSettings written(scratchPath, QSettings::IniFormat);
    bool isWhole = written.status() == QSettings::NoError && written.allKeys().size() == plain.size();
    for (auto it = plain.cbegin(); isWhole && it != plain.cend(); ++it)
        isWhole = written.value(it.key()) == it.value();
    if (!isWhole)
        throw trialFailed("does not read back whole");
    QFile file(scratchPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.errorString());
    return file.readAll();
}

void KeyValueStore::_keepSecretsInFile(const QString& reason)
{
    if (_areSecretsInFile)
        return;
    _areSecretsInFile = true;
    auto file = std::make_unique<FileSecretStore>(_fallback.path, _fallback.protection);
    qWarning().noquote() << QStringLiteral("No secret store answers (%1); the access token is kept in the file %2, for this user only")
                                .arg(reason, file->path());
    _secrets = std::move(file);
}

QString KeyValueStore::_earlierSecretsFile() const
{
    // Earlier versions kept the token in clear beside the settings file.
    return QFileInfo(_settings->fileName()).absoluteDir().filePath(QStringLiteral("secrets.json"));
}
