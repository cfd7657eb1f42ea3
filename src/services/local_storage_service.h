#pragma once

#include "platform/key_value_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The three values the program persists, each under the text of its name.
enum class LocalStorageKey { accessToken, userIdIndex, userId };

QString key(LocalStorageKey storageKey);

class LocalStorageService {
public:
    QCoro::Task<> ensureInitialized();
    // Opens the store first when needed.
    QCoro::Task<std::optional<QString>> getFromLocalStorage(LocalStorageKey storageKey);
    // Save and remove never open the store: on an unopened service they do nothing.
    QCoro::Task<> saveToLocalStorage(LocalStorageKey storageKey, QString value);
    QCoro::Task<> removeFromLocalStorage(LocalStorageKey storageKey);

    bool isInitialized() const { return _isInitialized; }
    // The opened store, where the agent's other choices are kept beside the three keys.
    std::shared_ptr<KeyValueStore> store() const { return _store; }

private:
    QCoro::Task<> _initLocalStorage();

    std::shared_ptr<KeyValueStore> _store;
    bool _isInitialized = false;
};
