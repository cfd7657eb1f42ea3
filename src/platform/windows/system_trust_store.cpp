#include "platform/system_trust_store.h"

#include <windows.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <wincrypt.h>

bool addSystemTrustedCertificates(X509_STORE* store)
{
    // Windows keeps its trusted roots in the "ROOT" system store, not in a file OpenSSL knows.
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots)
        return false;
    const CERT_CONTEXT* context = nullptr;
    while ((context = CertEnumCertificatesInStore(roots, context)) != nullptr) {
        const unsigned char* der = context->pbCertEncoded;
        X509* certificate = d2i_X509(nullptr, &der, long(context->cbCertEncoded));
        // A root OpenSSL cannot read is one it could never chain to; the others still count.
        if (certificate) {
            X509_STORE_add_cert(store, certificate);
            X509_free(certificate);
        }
    }
    CertCloseStore(roots, 0);
    return true;
}
