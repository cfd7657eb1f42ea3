// The installer's signature check, fed whole files. Whatever the bytes, it must answer
// without crashing, hanging, leaking or allocating far beyond the input.
//
// The seeds are small PE files signed under fuzz/authenticode_ca.pem (whose key was thrown
// away) by "Tovanel", one of them with a timestamp; the check runs at a fixed time inside
// that certificate's validity so the seeds stay valid.
#include "platform/authenticode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// 2026-12-16, a day after the seeds were signed.
constexpr std::time_t checkedAt = 1797440742;

std::shared_ptr<const authenticode::TrustStore> trust;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (!trust) {
        trust = authenticode::TrustStore::load(false, TOVANEL_FUZZ_AUTHENTICODE_CA);
        if (!trust)
            std::abort();
    }
    authenticode::check(std::span(bytes, size), "Tovanel", *trust, checkedAt);
    return 0;
}
