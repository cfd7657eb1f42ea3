#pragma once

#include "platform/secret_store.h"

// The system secret store (Secret Service on Linux, Credential Manager on Windows) through
// QtKeychain, under one service name per program. A failed call is SecretStoreUnavailable where
// the system has no store at all, and SecretStoreRefused where the store answered.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& value) override;
    QCoro::Task<> remove(const QString& key) override;

private:
    QString _service;
};

// The name the system's store files the secret `key` of `service` under (per system).
QString credentialName(const QString& service, const QString& key);

// Whether the system has a secret store to answer at all: on Linux a Secret Service on the
// session bus (QtKeychain reports a missing one as an error like any other); on Windows the
// Credential Manager is always there.
QCoro::Task<bool> systemHasSecretStore();

// Gets what the first call to the store loads out of the way on a worker thread, so start-up
// can do it beside its other work; returns at once. Nothing to do where the store's library is
// part of the system (Windows).
void prepareSecretStore();
