// The installer's signature check, fed whole files. Whatever the bytes, it must answer
// without crashing, hanging, leaking or allocating far beyond the input.
//
// The seeds are small PE files signed under fuzz/authenticode_ca.pem (whose key was thrown
// away) by "Tovanel", one of them with a timestamp, and an unsigned one with a version
// resource (pe32_version_resource, product version 1.2.3.0); the check runs at a fixed time inside
// that certificate's validity so the seeds stay valid, and with the seeds' signer key pinned
// so that it goes on past the pin to the image hash and the version resource. The version
// resource is also read on its own, whatever the signature.
#include "platform/authenticode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// 2026-12-16, a day after the seeds were signed.
constexpr std::time_t checkedAt = 1797440742;

// The pin of the seeds' signer key (its SubjectPublicKeyInfo's SHA-256).
constexpr authenticode::KeyPin seedSignerPin{0x99, 0x90, 0x40, 0x05, 0x34, 0xbc, 0xa1, 0x0d, 0x44, 0x8a, 0x8b, 0xc1, 0x7f, 0x22, 0xa3, 0x2f,
                                             0x08, 0x72, 0xe7, 0x47, 0x98, 0xcb, 0x68, 0x42, 0x3f, 0xbe, 0x5b, 0xea, 0x62, 0x81, 0xda, 0x99};

std::shared_ptr<const authenticode::TrustStore> trust;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (!trust) {
        trust = authenticode::TrustStore::load(false, TOVANEL_FUZZ_AUTHENTICODE_CA);
        if (!trust)
            std::abort();
    }
    const std::span file(bytes, size);
    const std::int64_t minimumVersion[] = {1, 0};
    authenticode::check(file, {"Tovanel", std::span(&seedSignerPin, 1), minimumVersion}, *trust, checkedAt);
    authenticode::productVersion(file);
    return 0;
}
