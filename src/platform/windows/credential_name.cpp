#include "platform/keychain_secret_store.h"

// Windows' Credential Manager has one flat list of names for every program of the user, and
// QtKeychain files a secret there under its bare key: the service goes in front, so that our
// "accessToken" is no other program's. The uninstaller removes it by this name.
QString credentialName(const QString& service, const QString& key)
{
    return service + u'/' + key;
}
