#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct x509_store_st X509_STORE;

// The synchronous Authenticode check of a PE file held in memory. It needs nothing but
// OpenSSL, so the fuzzer and the tests reach it without an event loop.
namespace authenticode {

// Why a file was turned down; the first check that failed wins. Only `none` accepts.
enum class Rejection {
    none,
    malformedImage,            // DOS / PE / optional / section headers out of bounds or inconsistent
    noSignature,               // no certificate table
    malformedCertificateTable, // not one WIN_CERTIFICATE of PKCS#7 signed data ending the file
    bytesAfterSignature,       // more than the alignment padding after the signature
    malformedSignedData,       // not Authenticode SignedData over a PE image description
    notOneSigner,
    unsupportedDigest,
    badSignature,              // the signer's signature over the indirect data does not hold
    untrustedChain,            // no chain to the trust store at the signing (or current) time
    noCodeSigningUsage,
    publisherMismatch,
    imageHashMismatch,
};

std::string_view describe(Rejection rejection);

// The certificates a signature must chain to. Shared between concurrent checks, which only
// read it.
class TrustStore {
public:
    // The system's trusted roots (Debian's CA bundle, Windows' "ROOT" store) when `systemBundle`, plus the PEM file
    // `extraCaFile` when not empty. Null when that file cannot be read: a configured CA that
    // is missing must not quietly shrink the store.
    static std::shared_ptr<const TrustStore> load(bool systemBundle, const std::string& extraCaFile);
    ~TrustStore();

    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    X509_STORE* store() const { return _store; }

private:
    explicit TrustStore(X509_STORE* store) : _store(store) {}
    X509_STORE* _store;
};

// Checks that `file` carries exactly one valid Authenticode signature over its image,
// chaining to `trust` at the time of a valid RFC 3161 timestamp (else at `now`), by a code
// signing certificate whose subject common name is exactly `publisher` (UTF-8).
Rejection check(std::span<const std::uint8_t> file, std::string_view publisher, const TrustStore& trust, std::time_t now);

}  // namespace authenticode
