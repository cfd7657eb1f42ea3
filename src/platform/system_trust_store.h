#pragma once

typedef struct x509_store_st X509_STORE;

// Adds the certificates the system trusts as roots to `store`; false when they cannot be read.
bool addSystemTrustedCertificates(X509_STORE* store);
