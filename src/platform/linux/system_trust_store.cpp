#include "platform/system_trust_store.h"

#include <openssl/x509_vfy.h>

bool addSystemTrustedCertificates(X509_STORE* store)
{
    // Debian's CA bundle, where OpenSSL looks by default.
    return X509_STORE_set_default_paths(store) == 1;
}
