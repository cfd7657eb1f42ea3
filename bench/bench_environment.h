#pragma once

#include "core/service_locator.h"
#include "platform/key_value_store.h"
#include "services/local_storage_service.h"
#include "services/login_status_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

// Headless set-up shared by the benchmarks, so they never touch the user's real store.
class BenchEnvironment {
public:
    // Before the QApplication: where settings go and how Qt paints.
    BenchEnvironment()
    {
        qputenv("XDG_CONFIG_HOME", _home.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // After it: secrets in memory, the login status registered, the store opened.
    std::shared_ptr<LocalStorageService> openStorage()
    {
        KeyValueStore::setSecretStoreFactory([] { return std::make_unique<MemorySecretStore>(); });
        ServiceLocator::instance().registerSingleton(std::make_shared<LoginStatusService>());
        auto storage = std::make_shared<LocalStorageService>();
        storage->ensureInitialized();
        QCoreApplication::processEvents();
        return storage;
    }

private:
    QTemporaryDir _home;
};
