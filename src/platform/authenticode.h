#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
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
    malformedImage,             // DOS / PE / optional / section headers out of bounds or inconsistent
    noSignature,                // no certificate table
    malformedCertificateTable,  // not one WIN_CERTIFICATE of PKCS#7 signed data ending the file
    bytesAfterSignature,        // more than the alignment padding after the signature
    malformedSignedData,        // not Authenticode SignedData over a PE image description
    notOneSigner,
    unsupportedDigest,
    badSignature,    // the signer's signature over the indirect data does not hold
    untrustedChain,  // no chain to the trust store at the signing (or current) time
    weakChain,       // a certificate on the chain signed with less than SHA-256, or a key under 112 bits
    noCodeSigningUsage,
    publisherMismatch,
    keyNotPinned,  // the signer's key is none of the publisher's pinned keys
    imageHashMismatch,
    noVersionResource,  // no readable VS_VERSIONINFO in the resource section
    versionTooOld,      // its product version is below the required one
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

// SHA-256 of a certificate's DER SubjectPublicKeyInfo: names a key whatever certificate
// carries it, so the publisher can renew a certificate and keep the pin.
using KeyPin = std::array<std::uint8_t, 32>;

// What the file must be beyond a sound signature.
struct Expected {
    std::string_view publisher;                    // the signer's subject common name, UTF-8
    std::span<const KeyPin> keyPins;               // the signer's key must be one of them; none refuses all
    std::span<const std::int64_t> minimumVersion;  // dotted numbers, compared with zeros filled in
};

// Checks that `file` carries exactly one valid Authenticode signature over its image,
// chaining to `trust` at the time of a valid RFC 3161 timestamp (else at `now`) on a chain of
// SHA-256 or better signatures and keys of at least 112 bits, by a code signing certificate
// whose subject common name is exactly `expected.publisher` and whose key is pinned, and that
// the image's product version is at least `expected.minimumVersion`.
Rejection check(std::span<const std::uint8_t> file, const Expected& expected, const TrustStore& trust, std::time_t now);

// The product version of the image's version resource (VS_FIXEDFILEINFO's
// dwProductVersionMS and LS, most significant first), when it has exactly one that reads.
std::optional<std::array<std::uint16_t, 4>> productVersion(std::span<const std::uint8_t> file);

}  // namespace authenticode
