#include "platform/keychain_secret_store.h"

// Secret Service files each secret under the service and the key as two attributes.
QString credentialName(const QString&, const QString& key)
{
    return key;
}
