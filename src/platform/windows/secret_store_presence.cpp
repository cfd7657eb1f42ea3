#include "platform/keychain_secret_store.h"

QCoro::Task<bool> systemHasSecretStore()
{
    // The Credential Manager is part of every Windows session: a failed call was refused (a
    // secret over its size limit, say), never left unanswered.
    co_return true;
}

void prepareSecretStore() {}
