#include "platform/secret_store.h"

QCoro::Task<std::optional<QString>> MemorySecretStore::read(const QString& key)
{
    const auto it = _secrets.constFind(key);
    co_return it == _secrets.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> MemorySecretStore::write(const QString& key, const QString& value)
{
    _secrets.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(const QString& key)
{
    _secrets.remove(key);
    co_return;
}
