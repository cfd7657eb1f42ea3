#pragma once

#include "core/failure.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

// Raised when no secret store answers at all, as opposed to a store that answers "nothing
// stored here".
class SecretStoreUnavailable : public Failure {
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

// Secrets that live only as long as the process: the fallback when the system store is
// missing, and the backend the tests use.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;

private:
    QHash<QString, QString> _secrets;
};
