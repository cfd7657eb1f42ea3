#pragma once

#include "platform/secret_store.h"
#include "services/local_storage_service.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test executable runs headless, with settings in a folder of its own and secrets in
// memory, so it never touches the user's real store.
class TestEnvironment {
public:
    TestEnvironment();

    // Forgets the process store and everything persisted, as on a machine never used.
    void clearStorage();
    // A new run's state: storage cleared, a signed-out login status as the only singleton,
    // and an opened store.
    std::shared_ptr<LocalStorageService> startFresh();
    // Makes the next process store keep its secrets in the memory store below again.
    void useMemorySecrets();
    // The memory secret store the process store uses; outlives reopenings of the store.
    std::shared_ptr<MemorySecretStore> secrets() const { return _secrets; }
    QString settingsFile() const;
    // Where the process store keeps the token when no secret store answers: the system's place
    // beside the settings file on Linux; on Windows, whose place is the user's real local
    // application data folder, a folder of the test's own.
    QString secretFile() const;

private:
    QTemporaryDir _home;
    std::shared_ptr<MemorySecretStore> _secrets;
};

TestEnvironment& testEnvironment();

// Qt sets no owner-only file rights on Windows, only the read-only flag; the token lives in
// the Credential Manager there.
#ifdef Q_OS_WIN
constexpr bool filesCanBeOwnerOnly = false;
#else
constexpr bool filesCanBeOwnerOnly = true;
#endif

#define TOVANEL_TEST_MAIN(TestObject)           \
    int main(int argc, char* argv[])            \
    {                                           \
        testEnvironment();                      \
        QApplication application(argc, argv);   \
        TestObject test;                        \
        return QTest::qExec(&test, argc, argv); \
    }
