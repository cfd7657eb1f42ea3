#pragma once

#include "platform/secret_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The file secrets go to where no secret store answers, and how its bytes are protected for
// the user; an empty path stands for the system's place (secretFallbackFile).
struct SecretFile {
    QString path;
    std::shared_ptr<const UserDataProtection> protection = UserDataProtection::forCurrentUser();
};

// The per-user key-value store: one in-memory view per process that every handle shares, so
// a write is visible to every reader at once, before it reaches disk. Plain values persist
// in a per-user INI file, replaced as a whole at each write or not at all (a failed write is
// one console line, and the values stay in memory); secret keys persist in the system secret
// store instead.
class KeyValueStore : public QObject {
    Q_OBJECT
public:
    using SecretStoreFactory = std::function<std::unique_ptr<SecretStore>()>;
    using SecretFileFactory = std::function<SecretFile(const QString& settingsFile)>;

    // The process-wide store, loaded by the first call; every later call gets the same one.
    static QCoro::Task<std::shared_ptr<KeyValueStore>> open();
    // Decides where the process store keeps secrets; takes effect at the next load.
    static void setSecretStoreFactory(SecretStoreFactory factory);
    // Decides where the process store keeps secrets when no secret store answers (tests keep
    // it in their own folder); takes effect at the next load.
    static void setSecretFileFactory(SecretFileFactory factory);
    // How long one call of the secret store may take before it counts as not answering
    // (10 s); takes effect at the next load.
    static void setSecretStoreTimeout(std::chrono::milliseconds limit);
    static constexpr std::chrono::milliseconds defaultSecretStoreTimeout = std::chrono::seconds(10);
    // Drops the process store so the next open() reads from disk again (tests of persistence).
    static void forgetProcessStore();

    // Secrets go to `secrets`, each call bounded by `secretsTimeout`; where it does not answer,
    // to `fallback`. What it refuses lasts in memory for the run.
    KeyValueStore(std::unique_ptr<QSettings> settings, std::unique_ptr<SecretStore> secrets, QSet<QString> secretKeys,
                  std::chrono::milliseconds secretsTimeout = defaultSecretStoreTimeout, SecretFile fallback = {});

    QCoro::Task<> load();

    // Absent when nothing is stored; fails when the stored value is not text.
    std::optional<QString> getString(const QString& key) const;
    QCoro::Task<> setString(const QString& key, const QString& value);
    QCoro::Task<> remove(const QString& key);

signals:
    void loadFinished();

private:
    void _loadSettings();
    QCoro::Task<> _readSecretStore();
    QCoro::Task<> _takeOverKeptSecrets();
    QCoro::Task<> _persistSecret(const QString& key, std::optional<QString> value);
    QCoro::Task<> _removeStaleSecret(const QString& key);
    // Writes every plain value; a failure is one console line, and the values stay in memory.
    void _writeSettings();
    QByteArray _settingsText() const;
    void _keepSecretsInFile(const QString& reason);
    QString _earlierSecretsFile() const;

    std::unique_ptr<QSettings> _settings;
    std::unique_ptr<SecretStore> _secrets;
    SecretFile _fallback;
    bool _areSecretsInFile = false;
    QSet<QString> _secretKeys;
    QHash<QString, QVariant> _values;
    bool _isLoaded = false;
    std::optional<QString> _loadError;
};
