/*
 * Maps three enum keys to their stored texts and passes reads, saves and removals on to one shared
 * key-value store. A read opens the store by itself, so code that saves before any read has to
 * await ensureInitialized first.
 */
#include "services/local_storage_service.h"

QString key(LocalStorageKey storageKey)
{
    switch (storageKey) {
    case LocalStorageKey::accessToken:
        return QStringLiteral("accessToken");
    case LocalStorageKey::userIdIndex:
        return QStringLiteral("userIdIndex");
    case LocalStorageKey::userId:
        return QStringLiteral("userId");
    }
    // A new enumerator needs its own case above, since running into this line is undefined
    // behaviour.
    Q_UNREACHABLE();
}

QCoro::Task<> LocalStorageService::ensureInitialized()
{
    if (!_isInitialized)
        co_await _initLocalStorage();
}

QCoro::Task<> LocalStorageService::_initLocalStorage()
{
    // If opening throws, the flag below stays false and the next call tries again.
    _store = co_await KeyValueStore::open();
    _isInitialized = true;
}

QCoro::Task<std::optional<QString>> LocalStorageService::getFromLocalStorage(LocalStorageKey storageKey)
{
    co_await ensureInitialized();
    co_return _store ? _store->getString(key(storageKey)) : std::nullopt;
}

QCoro::Task<> LocalStorageService::saveToLocalStorage(LocalStorageKey storageKey, QString value)
{
    // Hold the store itself: the caller may not wait, and the service may go first.
    if (const auto store = _store)
        co_await store->setString(key(storageKey), value);
}

QCoro::Task<> LocalStorageService::removeFromLocalStorage(LocalStorageKey storageKey)
{
    if (const auto store = _store)
        co_await store->remove(key(storageKey));
}
