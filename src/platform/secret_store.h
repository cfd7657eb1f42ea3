#pragma once

#include "core/failure.h"
#include "platform/user_data_protection.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Raised when no secret store answers at all, as opposed to a store that answers "nothing
// stored here".
class SecretStoreUnavailable : public Failure {
public:
    using Failure::Failure;
};

// Raised when the store answers but will not do what was asked (a secret over its size limit,
// access denied): unlike a store that does not answer, no reason to put the secret elsewhere.
class SecretStoreRefused : public Failure {
public:
    using Failure::Failure;
};

// Where secrets (the access token) are kept, outside the clear settings file.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> remove(const QString& key) = 0;
};

// Secrets that live only as long as the process: the backend the tests use.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;

private:
    QHash<QString, QString> _secrets;
};

// Bounds every call of another store: a store that answers but waits on a prompt nobody can
// see (no keyring unlocked, no window for it) would otherwise hold the caller for ever. A call
// that takes longer than the limit fails as SecretStoreUnavailable; the store's own work
// goes on unobserved, which is why the store is shared with it.
class TimedSecretStore : public SecretStore {
public:
    TimedSecretStore(std::shared_ptr<SecretStore> store, std::chrono::milliseconds limit);

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;

private:
    using Call = std::function<QCoro::Task<std::optional<QString>>(SecretStore&)>;
    QCoro::Task<std::optional<QString>> _bounded(Call call);

    std::shared_ptr<SecretStore> _store;
    std::chrono::milliseconds _limit;
};

// Secrets in a file only its owner may read or write (mode 0600), its bytes protected for the
// user (see UserDataProtection): where no secret store answers, the token still outlives the
// run. The file goes once it holds nothing.
class FileSecretStore : public SecretStore {
public:
    FileSecretStore(QString path, std::shared_ptr<const UserDataProtection> protection);

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;

    // Every secret the file holds (none when there is no file); fails when the file does not
    // unprotect for this user or does not read.
    QHash<QString, QString> readAll() const;
    const QString& path() const { return _path; }
    bool exists() const;
    void removeFile();

private:
    QJsonObject _load() const;
    QJsonObject _loadOrEmpty() const;
    void _save(const QJsonObject& secrets);

    QString _path;
    std::shared_ptr<const UserDataProtection> _protection;
};

// Makes `path` a file only its owner may read or write, creating it empty when missing, so
// that it never exists, even for a moment, with wider rights. Writers that replace the file
// as a whole (QSaveFile, QSettings) keep the rights of the file they replace.
bool makeOwnerOnlyFile(const QString& path);

// Replaces the owner-only file `path` by `bytes` as a whole: where any step fails (a full
// disk, a folder that refuses writes), the earlier file stays as it was, and this fails with
// the system's reason.
void replaceOwnerOnlyFile(const QString& path, const QByteArray& bytes);
