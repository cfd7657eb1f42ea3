#include "platform/authenticode.h"

#include "platform/system_trust_store.h"

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

// SpcIndirectDataContent as Authenticode defines it: what the signer actually signs.
//   SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
//                                         messageDigest DigestInfo }
//   SpcAttributeTypeAndOptionalValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL }
// DigestInfo has the shape of OpenSSL's X509_SIG, so that one is reused.
// These live at global scope because OpenSSL's ASN.1 macros declare C-linkage-style names.
typedef struct {
    ASN1_OBJECT* type;
    ASN1_TYPE* value;
} SpcAttributeTypeAndOptionalValue;

typedef struct {
    SpcAttributeTypeAndOptionalValue* data;
    X509_SIG* messageDigest;
} SpcIndirectDataContent;

DECLARE_ASN1_FUNCTIONS(SpcAttributeTypeAndOptionalValue)
DECLARE_ASN1_FUNCTIONS(SpcIndirectDataContent)

ASN1_SEQUENCE(SpcAttributeTypeAndOptionalValue) = {
    ASN1_SIMPLE(SpcAttributeTypeAndOptionalValue, type, ASN1_OBJECT),
    ASN1_OPT(SpcAttributeTypeAndOptionalValue, value, ASN1_ANY),
} ASN1_SEQUENCE_END(SpcAttributeTypeAndOptionalValue)

ASN1_SEQUENCE(SpcIndirectDataContent) = {
    ASN1_SIMPLE(SpcIndirectDataContent, data, SpcAttributeTypeAndOptionalValue),
    ASN1_SIMPLE(SpcIndirectDataContent, messageDigest, X509_SIG),
} ASN1_SEQUENCE_END(SpcIndirectDataContent)

IMPLEMENT_ASN1_FUNCTIONS(SpcAttributeTypeAndOptionalValue)
IMPLEMENT_ASN1_FUNCTIONS(SpcIndirectDataContent)

namespace authenticode {

namespace {

constexpr const char* spcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* spcPeImageDataOid = "1.3.6.1.4.1.311.2.1.15";
constexpr const char* rfc3161TimestampOid = "1.3.6.1.4.1.311.3.3.1";

// A timestamp claiming a time this far past our clock is not believed.
constexpr std::time_t clockSkew = 5 * 60;

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using Pkcs7 = Owned<PKCS7, PKCS7_free>;
using Bio = Owned<BIO, BIO_free_all>;
using IndirectData = Owned<SpcIndirectDataContent, SpcIndirectDataContent_free>;
using TstInfo = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using StoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using Object = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using Time = Owned<ASN1_TIME, ASN1_TIME_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

struct SignerStack {
    STACK_OF(X509)* stack = nullptr;
    ~SignerStack() { sk_X509_free(stack); }  // PKCS7_get0_signers lends the certificates
};

// --- PE layout -------------------------------------------------------------------------

using Bytes = std::span<const std::uint8_t>;

std::optional<std::uint32_t> readU16(Bytes bytes, std::uint64_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return std::nullopt;
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8;
}

std::optional<std::uint32_t> readU32(Bytes bytes, std::uint64_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return std::nullopt;
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 | std::uint32_t(bytes[offset + 2]) << 16
           | std::uint32_t(bytes[offset + 3]) << 24;
}

struct Range {
    std::uint64_t begin;
    std::uint64_t end;
};

struct SectionHeader {
    std::uint64_t virtualAddress;
    std::uint64_t virtualSize;
    std::uint64_t rawOffset;
    std::uint64_t rawSize;
};

// What both the signature and the version resource are found through. Every offset here lies
// inside the headers, which lie inside the file; the sections' raw data is not checked yet.
struct Headers {
    std::uint64_t checksum = 0;     // offset of the CheckSum field
    std::uint64_t directories = 0;  // offset of the data directory table, which reaches the security entry
    std::uint64_t headersSize = 0;
    std::vector<SectionHeader> sections;  // in table order
};

constexpr std::uint64_t resourceIndex = 2;
constexpr std::uint64_t securityIndex = 4;

std::optional<Headers> readHeaders(Bytes file)
{
    const std::uint64_t size = file.size();
    if (size < 64 || file[0] != 'M' || file[1] != 'Z')
        return std::nullopt;
    const std::uint64_t pe = *readU32(file, 0x3C);
    const auto signature = readU32(file, pe);
    if (!signature || *signature != 0x00004550)  // "PE\0\0"
        return std::nullopt;

    const std::uint64_t coff = pe + 4;
    const auto sectionCount = readU16(file, coff + 2);
    const auto optionalSize = readU16(file, coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = readU16(file, optional);
    if (!sectionCount || !optionalSize || !magic)
        return std::nullopt;

    // PE32+ widens ImageBase and the four stack and heap sizes, which moves the directories.
    std::uint64_t directoriesOffset;
    if (*magic == 0x10B)
        directoriesOffset = 96;
    else if (*magic == 0x20B)
        directoriesOffset = 112;
    else
        return std::nullopt;

    const auto directoryCount = readU32(file, optional + directoriesOffset - 4);
    if (!directoryCount || *directoryCount <= securityIndex)
        return std::nullopt;
    if (directoriesOffset + std::uint64_t(*directoryCount) * 8 > *optionalSize)
        return std::nullopt;

    const std::uint64_t sectionTable = optional + *optionalSize;
    const auto headersSize = readU32(file, optional + 60);
    if (!headersSize || *headersSize > size)
        return std::nullopt;
    // The section table belongs to the headers; it also bounds the count by the file size.
    if (sectionTable + std::uint64_t(*sectionCount) * 40 > *headersSize)
        return std::nullopt;

    Headers headers;
    headers.checksum = optional + 64;
    headers.directories = optional + directoriesOffset;
    headers.headersSize = *headersSize;
    headers.sections.reserve(*sectionCount);
    for (std::uint64_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t header = sectionTable + i * 40;
        headers.sections.push_back(
            {*readU32(file, header + 12), *readU32(file, header + 8), *readU32(file, header + 20), *readU32(file, header + 16)});
    }
    return headers;
}

// The parts of the file the image hash covers, in the order it covers them, and where the
// signature lies. Every offset here has been checked against the file size.
struct Layout {
    std::vector<Range> hashed;
    std::uint64_t certificateTable = 0;
};

enum class LayoutError { none, malformed, unsigned_ };

LayoutError readLayout(Bytes file, const std::optional<Headers>& headers, Layout& layout)
{
    if (!headers)
        return LayoutError::malformed;
    const std::uint64_t size = file.size();
    const std::uint64_t securityEntry = headers->directories + securityIndex * 8;
    const std::uint64_t tableOffset = *readU32(file, securityEntry);
    const std::uint64_t tableSize = *readU32(file, securityEntry + 4);
    if (tableOffset == 0 && tableSize == 0)
        return LayoutError::unsigned_;
    // The table ends the file: anything after it would be unsigned and unchecked.
    if (tableOffset < headers->headersSize || tableOffset > size || size - tableOffset != tableSize)
        return LayoutError::malformed;

    layout.certificateTable = tableOffset;
    layout.hashed = {{0, headers->checksum}, {headers->checksum + 4, securityEntry}, {securityEntry + 8, headers->headersSize}};

    std::vector<Range> sections;
    sections.reserve(headers->sections.size());
    for (const SectionHeader& section : headers->sections) {
        if (section.rawSize == 0)
            continue;
        sections.push_back({section.rawOffset, section.rawOffset + section.rawSize});
    }
    std::stable_sort(sections.begin(), sections.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });

    // Sections must follow the headers and each other without gaps or overlaps. Signers
    // differ on gaps (the published algorithm leaves them out and then hashes part of the
    // file twice; others hash the file straight through), and an overlap would let a small
    // file make us hash far more than its size. Without either, every reading agrees and
    // every byte before the signature is hashed once.
    std::uint64_t cursor = headers->headersSize;
    for (const Range& section : sections) {
        if (section.begin != cursor || section.end > tableOffset)
            return LayoutError::malformed;
        layout.hashed.push_back(section);
        cursor = section.end;
    }
    // Whatever follows the sections up to the signature: an installer's payload, typically.
    if (cursor < tableOffset)
        layout.hashed.push_back({cursor, tableOffset});
    return LayoutError::none;
}

// --- Version resource --------------------------------------------------------------------

// The `length` bytes the image holds at `rva`, when exactly one section maps all of them
// from the file. Memory a section has past its raw data is zeros the file does not hold, and
// raw data past its virtual size is never mapped, so neither counts.
std::optional<Bytes> bytesAt(Bytes file, const Headers& headers, std::uint64_t rva, std::uint64_t length)
{
    std::optional<Bytes> found;
    for (const SectionHeader& section : headers.sections) {
        const std::uint64_t mapped = section.virtualSize == 0 ? section.rawSize : std::min(section.rawSize, section.virtualSize);
        if (rva < section.virtualAddress || rva - section.virtualAddress >= mapped)
            continue;
        const std::uint64_t offset = rva - section.virtualAddress;
        if (found || length > mapped - offset || section.rawOffset > file.size() || file.size() - section.rawOffset < offset + length)
            return std::nullopt;
        found = file.subspan(section.rawOffset + offset, length);
    }
    return found;
}

// IMAGE_RESOURCE_DIRECTORY: 16 bytes, then its named entries and its numbered entries, 8
// bytes each (a name or number, then the offset of a subdirectory with the top bit set, or of
// a data entry). Offsets count from the start of the resource directory.
struct ResourceEntry {
    std::uint32_t name;
    std::uint32_t target;
};

constexpr std::uint32_t subdirectoryBit = 0x80000000;

std::optional<std::vector<ResourceEntry>> resourceEntries(Bytes tree, std::uint64_t offset)
{
    const auto named = readU16(tree, offset + 12);
    const auto numbered = readU16(tree, offset + 14);
    if (!named || !numbered)
        return std::nullopt;
    const std::uint64_t count = std::uint64_t(*named) + *numbered;
    const std::uint64_t first = offset + 16;
    if (first > tree.size() || (tree.size() - first) / 8 < count)
        return std::nullopt;
    std::vector<ResourceEntry> entries;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // A name is an offset to a string, marked by the top bit; a number has it clear.
        const std::uint32_t name = *readU32(tree, first + i * 8);
        entries.push_back({i < *named ? name | subdirectoryBit : name, *readU32(tree, first + i * 8 + 4)});
    }
    return entries;
}

// The one entry of a level that leads on: a subdirectory at the upper levels, data at the last.
std::optional<std::uint64_t> onlyEntry(const std::vector<ResourceEntry>& entries, bool isLast)
{
    if (entries.size() != 1 || bool(entries[0].target & subdirectoryBit) == isLast)
        return std::nullopt;
    return entries[0].target & ~subdirectoryBit;
}

std::optional<std::array<std::uint16_t, 4>> readProductVersion(Bytes file, const Headers& headers)
{
    constexpr std::uint32_t versionType = 16;  // RT_VERSION
    // Before the security entry, so inside the table readHeaders checked.
    const std::uint64_t entry = headers.directories + resourceIndex * 8;
    const std::uint64_t treeAddress = *readU32(file, entry);
    const std::uint64_t treeSize = *readU32(file, entry + 4);
    if (treeAddress == 0 || treeSize == 0)
        return std::nullopt;
    const auto tree = bytesAt(file, headers, treeAddress, treeSize);
    if (!tree)
        return std::nullopt;

    // Type, then name, then language. Only one version resource may be there: with two, which
    // one Windows shows would depend on the language of the PC.
    const auto types = resourceEntries(*tree, 0);
    if (!types)
        return std::nullopt;
    std::optional<std::uint64_t> names;
    for (const ResourceEntry& type : *types) {
        if (type.name != versionType)
            continue;
        if (names || !(type.target & subdirectoryBit))
            return std::nullopt;
        names = type.target & ~subdirectoryBit;
    }
    if (!names)
        return std::nullopt;
    const auto nameEntries = resourceEntries(*tree, *names);
    const auto languages = nameEntries ? onlyEntry(*nameEntries, false) : std::nullopt;
    const auto languageEntries = languages ? resourceEntries(*tree, *languages) : std::nullopt;
    const auto dataEntry = languageEntries ? onlyEntry(*languageEntries, true) : std::nullopt;
    if (!dataEntry)
        return std::nullopt;
    // IMAGE_RESOURCE_DATA_ENTRY: the data's address (an RVA, not a tree offset) and size.
    const auto dataAddress = readU32(*tree, *dataEntry);
    const auto dataSize = readU32(*tree, *dataEntry + 4);
    if (!dataAddress || !dataSize)
        return std::nullopt;
    const auto data = bytesAt(file, headers, *dataAddress, *dataSize);
    if (!data)
        return std::nullopt;

    // VS_VERSIONINFO: wLength, wValueLength, wType (0: binary), the key L"VS_VERSION_INFO",
    // padding to 32 bits, then VS_FIXEDFILEINFO (52 bytes) as its value.
    static constexpr char key[] = "VS_VERSION_INFO";
    constexpr std::uint64_t keyOffset = 6;
    constexpr std::uint64_t valueOffset = 40;
    constexpr std::uint64_t fixedInfoSize = 52;
    const auto length = readU16(*data, 0);
    const auto valueLength = readU16(*data, 2);
    const auto type = readU16(*data, 4);
    if (!length || *length < valueOffset + fixedInfoSize || *length > data->size() || *valueLength != fixedInfoSize || *type != 0)
        return std::nullopt;
    for (std::uint64_t i = 0; i < sizeof key; ++i) {  // the terminating zero included
        if (*readU16(*data, keyOffset + 2 * i) != std::uint8_t(key[i]))
            return std::nullopt;
    }
    if (*readU32(*data, valueOffset) != 0xFEEF04BD)
        return std::nullopt;
    const std::uint32_t high = *readU32(*data, valueOffset + 16);
    const std::uint32_t low = *readU32(*data, valueOffset + 20);
    return std::array<std::uint16_t, 4>{std::uint16_t(high >> 16), std::uint16_t(high), std::uint16_t(low >> 16), std::uint16_t(low)};
}

// Numbers compared one by one, the shorter filled with zeros, as the updater compares versions.
bool isAtLeast(const std::array<std::uint16_t, 4>& version, std::span<const std::int64_t> minimum)
{
    for (std::size_t i = 0; i < std::max(version.size(), minimum.size()); ++i) {
        const std::int64_t have = i < version.size() ? version[i] : 0;
        const std::int64_t need = i < minimum.size() ? minimum[i] : 0;
        if (have != need)
            return have > need;
    }
    return true;
}

// --- OpenSSL helpers -------------------------------------------------------------------

bool sameObject(const ASN1_OBJECT* object, const char* oid)
{
    const Object expected(OBJ_txt2obj(oid, 1));
    return object && expected && OBJ_cmp(object, expected.get()) == 0;
}

// Only digests that still resist collisions well enough for a signature. SHA-1 is out: a
// chosen-prefix collision costs little enough that an installer could be made to share a
// signed hash with another one.
const EVP_MD* digestFor(const ASN1_OBJECT* algorithm)
{
    switch (OBJ_obj2nid(algorithm)) {
    case NID_sha256:
        return EVP_sha256();
    case NID_sha384:
        return EVP_sha384();
    case NID_sha512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

bool digestOf(const EVP_MD* md, Bytes file, const std::vector<Range>& ranges, std::vector<unsigned char>& out)
{
    const DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1)
        return false;
    for (const Range& range : ranges) {
        if (range.end > range.begin && EVP_DigestUpdate(context.get(), file.data() + range.begin, range.end - range.begin) != 1)
            return false;
    }
    out.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1)
        return false;
    out.resize(length);
    return true;
}

// DER that must be exactly one PKCS#7 structure.
Pkcs7 readPkcs7(const unsigned char* der, long length)
{
    const unsigned char* p = der;
    Pkcs7 p7(d2i_PKCS7(nullptr, &p, length));
    if (!p7 || p != der + length)
        return nullptr;
    return p7;
}

// The one certificate that signed `p7`, after checking its signature over `content` (or
// over the embedded content when null). Chains are checked by the caller: PKCS7_verify
// would check them for e-mail protection, the wrong purpose here.
X509* verifiedSigner(PKCS7* p7, BIO* content, SignerStack& signers)
{
    if (PKCS7_verify(p7, nullptr, nullptr, content, nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
        return nullptr;
    signers.stack = PKCS7_get0_signers(p7, nullptr, 0);
    if (!signers.stack || sk_X509_num(signers.stack) != 1)
        return nullptr;
    return sk_X509_value(signers.stack, 0);
}

bool hasExtendedKeyUsage(X509* certificate, std::uint32_t usage)
{
    // Without the extension OpenSSL reports every usage as allowed; a signer must name it.
    if (!(X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE))
        return false;
    return (X509_get_extended_key_usage(certificate) & usage) != 0;
}

// Extended key usage a chain is built for. OpenSSL 3.0 knows a purpose for time stamping
// but none for code signing (3.2 adds one), so that one is checked on the built chain.
enum class ChainUsage { timeStamping, codeSigning };

enum class ChainVerdict { trusted, untrusted, weak };

// Signed with SHA-256 or better, by a key of at least 112 bits of strength (RSA 2048, P-256).
// OpenSSL's security level 2 checks this on the chain, but not the trust anchor's own
// signature, which it does not verify: a root that still signs with SHA-1 or MD5 is not one a
// publisher of today chains to, and it is refused here with the rest.
bool isStrong(const X509* certificate)
{
    int digest = NID_undef;
    if (X509_get_signature_info(const_cast<X509*>(certificate), &digest, nullptr, nullptr, nullptr) != 1)
        return false;
    if (digest != NID_sha256 && digest != NID_sha384 && digest != NID_sha512)
        return false;
    const EVP_PKEY* key = X509_get0_pubkey(certificate);
    return key && EVP_PKEY_get_security_bits(key) >= 112;
}

ChainVerdict chainsToStore(X509_STORE* store, X509* leaf, STACK_OF(X509)* untrusted, std::time_t at, ChainUsage usage)
{
    const StoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store, leaf, untrusted) != 1)
        return ChainVerdict::untrusted;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_time(param, at);
    // Level 2: keys of 112 bits and signature digests of 112 bits (no SHA-1, no MD5).
    X509_VERIFY_PARAM_set_auth_level(param, 2);
    if (usage == ChainUsage::timeStamping && X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN) != 1)
        return ChainVerdict::untrusted;
    if (X509_verify_cert(context.get()) != 1) {
        switch (X509_STORE_CTX_get_error(context.get())) {
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
        case X509_V_ERR_CA_MD_TOO_WEAK:
            return ChainVerdict::weak;
        default:
            return ChainVerdict::untrusted;
        }
    }
    const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        if (!isStrong(sk_X509_value(chain, i)))
            return ChainVerdict::weak;
    }
    if (usage != ChainUsage::codeSigning)
        return ChainVerdict::trusted;
    // Every CA that limits what its certificates may be used for must allow code signing,
    // as OpenSSL's own purposes require of each CA for theirs. The signer itself is checked
    // by the caller, which names that rejection apart.
    for (int i = 1; i < sk_X509_num(chain); ++i) {
        X509* authority = sk_X509_value(chain, i);
        if ((X509_get_extension_flags(authority) & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(authority) & XKU_CODE_SIGN))
            return ChainVerdict::untrusted;
    }
    return ChainVerdict::trusted;
}

// The pin of the key `certificate` carries: SHA-256 over its DER SubjectPublicKeyInfo.
std::optional<KeyPin> keyPinOf(const X509* certificate)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    if (length <= 0)
        return std::nullopt;
    KeyPin pin;
    unsigned int size = 0;
    const bool isHashed = EVP_Digest(der, std::size_t(length), pin.data(), &size, EVP_sha256(), nullptr) == 1 && size == pin.size();
    OPENSSL_free(der);
    if (!isHashed)
        return std::nullopt;
    return pin;
}

std::optional<std::time_t> secondsSinceEpoch(const ASN1_TIME* time)
{
    const Time epoch(ASN1_TIME_set(nullptr, 0));
    int days = 0;
    int seconds = 0;
    if (!epoch || ASN1_TIME_diff(&days, &seconds, epoch.get(), time) != 1)
        return std::nullopt;
    return std::time_t(days) * 86400 + seconds;
}

// The time an RFC 3161 countersignature vouches that `signer`'s signature existed, when the
// countersignature is sound and chains to the store at that time. Anything less and it is
// ignored, as if absent.
std::optional<std::time_t> timestampOf(PKCS7_SIGNER_INFO* signer, X509_STORE* store, std::time_t now)
{
    const STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
    const ASN1_TYPE* value = nullptr;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        if (!sameObject(X509_ATTRIBUTE_get0_object(attribute), rfc3161TimestampOid))
            continue;
        if (value || X509_ATTRIBUTE_count(attribute) != 1)
            return std::nullopt;  // more than one: none is preferred over the others
        value = X509_ATTRIBUTE_get0_type(attribute, 0);
    }
    if (!value || value->type != V_ASN1_SEQUENCE)
        return std::nullopt;

    const Pkcs7 token = readPkcs7(value->value.sequence->data, value->value.sequence->length);
    if (!token || !PKCS7_type_is_signed(token.get()) || sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(token.get())) != 1
        || sk_X509_ALGOR_num(token->d.sign->md_algs) != 1)
        return std::nullopt;
    const TstInfo info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info)
        return std::nullopt;

    // The token must be about this signature, not one lifted from another file.
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const X509_ALGOR* imprintAlgorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OBJECT* imprintObject = nullptr;
    X509_ALGOR_get0(&imprintObject, nullptr, nullptr, imprintAlgorithm);
    const EVP_MD* md = digestFor(imprintObject);
    const ASN1_OCTET_STRING* expected = TS_MSG_IMPRINT_get_msg(imprint);
    if (!md || !expected || !signer->enc_digest)
        return std::nullopt;
    const Bytes signature(signer->enc_digest->data, std::size_t(signer->enc_digest->length));
    std::vector<unsigned char> actual;
    if (!digestOf(md, signature, {{0, signature.size()}}, actual))
        return std::nullopt;
    if (actual.size() != std::size_t(expected->length) || CRYPTO_memcmp(actual.data(), expected->data, actual.size()) != 0)
        return std::nullopt;

    const auto time = secondsSinceEpoch(TS_TST_INFO_get_time(info.get()));
    if (!time || *time > now + clockSkew)
        return std::nullopt;

    SignerStack signers;
    X509* authority = verifiedSigner(token.get(), nullptr, signers);
    if (!authority || !hasExtendedKeyUsage(authority, XKU_TIMESTAMP))
        return std::nullopt;
    if (chainsToStore(store, authority, token->d.sign->cert, *time, ChainUsage::timeStamping) != ChainVerdict::trusted)
        return std::nullopt;
    return time;
}

// The signer certificate's one subject common name, in UTF-8.
std::optional<std::string> commonName(X509* certificate)
{
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_commonName, index) >= 0)
        return std::nullopt;  // none, or two names either of which could be "the" publisher
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return std::nullopt;
    std::string name(reinterpret_cast<const char*>(utf8), std::size_t(length));
    OPENSSL_free(utf8);
    return name;
}

}  // namespace

std::string_view describe(Rejection rejection)
{
    switch (rejection) {
    case Rejection::none:
        return "valid";
    case Rejection::malformedImage:
        return "malformed PE image";
    case Rejection::noSignature:
        return "not signed";
    case Rejection::malformedCertificateTable:
        return "malformed certificate table";
    case Rejection::bytesAfterSignature:
        return "bytes after the signature";
    case Rejection::malformedSignedData:
        return "malformed Authenticode signed data";
    case Rejection::notOneSigner:
        return "not exactly one signer";
    case Rejection::unsupportedDigest:
        return "unsupported digest";
    case Rejection::badSignature:
        return "signature does not verify";
    case Rejection::untrustedChain:
        return "certificate chain not trusted";
    case Rejection::weakChain:
        return "weak digest or key on the certificate chain";
    case Rejection::noCodeSigningUsage:
        return "signer certificate not for code signing";
    case Rejection::publisherMismatch:
        return "publisher mismatch";
    case Rejection::keyNotPinned:
        return "signer key not pinned";
    case Rejection::imageHashMismatch:
        return "image hash mismatch";
    case Rejection::noVersionResource:
        return "no version resource";
    case Rejection::versionTooOld:
        return "older than the required version";
    }
    return "unknown";
}

std::shared_ptr<const TrustStore> TrustStore::load(bool systemBundle, const std::string& extraCaFile)
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    std::shared_ptr<const TrustStore> trust(new TrustStore(store));
    if (systemBundle && !addSystemTrustedCertificates(store))
        return nullptr;
    if (!extraCaFile.empty() && X509_STORE_load_file(store, extraCaFile.c_str()) != 1)
        return nullptr;
    return trust;
}

TrustStore::~TrustStore()
{
    X509_STORE_free(_store);
}

std::optional<std::array<std::uint16_t, 4>> productVersion(Bytes file)
{
    const auto headers = readHeaders(file);
    if (!headers)
        return std::nullopt;
    return readProductVersion(file, *headers);
}

Rejection check(Bytes file, const Expected& expected, const TrustStore& trust, std::time_t now)
{
    const auto headers = readHeaders(file);
    Layout layout;
    switch (readLayout(file, headers, layout)) {
    case LayoutError::none:
        break;
    case LayoutError::malformed:
        return Rejection::malformedImage;
    case LayoutError::unsigned_:
        return Rejection::noSignature;
    }

    // One WIN_CERTIFICATE: dwLength, wRevision 2.0, wCertificateType PKCS_SIGNED_DATA.
    const Bytes table = file.subspan(layout.certificateTable);
    const auto length = readU32(table, 0);
    const auto revision = readU16(table, 4);
    const auto type = readU16(table, 6);
    if (!length || !revision || !type || *revision != 0x0200 || *type != 0x0002 || *length < 8 || *length > table.size())
        return Rejection::malformedCertificateTable;
    const Bytes der = table.subspan(8, *length - 8);
    if (der.size() > std::size_t(std::numeric_limits<long>::max()))
        return Rejection::malformedCertificateTable;

    const unsigned char* end = der.data();
    const Pkcs7 p7(d2i_PKCS7(nullptr, &end, long(der.size())));
    if (!p7)
        return Rejection::malformedSignedData;
    // Past the signature only the padding to an 8-byte boundary may follow, and it is zero.
    const Bytes rest = table.subspan(std::size_t(end - table.data()));
    if (rest.size() >= 8 || std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
        return Rejection::bytesAfterSignature;

    if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents)
        return Rejection::malformedSignedData;
    // Nested signatures sit in the signer's unsigned attributes and are not counted here.
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7.get());
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) != 1)
        return Rejection::notOneSigner;
    // One signer, one digest; PKCS7_verify also leaks when it is handed several.
    if (sk_X509_ALGOR_num(p7->d.sign->md_algs) != 1)
        return Rejection::malformedSignedData;

    PKCS7* contentInfo = p7->d.sign->contents;
    if (!sameObject(contentInfo->type, spcIndirectDataOid) || !contentInfo->d.other || contentInfo->d.other->type != V_ASN1_SEQUENCE)
        return Rejection::malformedSignedData;
    const ASN1_STRING* sequence = contentInfo->d.other->value.sequence;
    const unsigned char* cursor = sequence->data;
    const IndirectData indirect(d2i_SpcIndirectDataContent(nullptr, &cursor, sequence->length));
    if (!indirect || cursor != sequence->data + sequence->length || !sameObject(indirect->data->type, spcPeImageDataOid))
        return Rejection::malformedSignedData;

    const X509_ALGOR* digestAlgorithm = nullptr;
    const ASN1_OCTET_STRING* signedHash = nullptr;
    X509_SIG_get0(indirect->messageDigest, &digestAlgorithm, &signedHash);
    const ASN1_OBJECT* digestObject = nullptr;
    X509_ALGOR_get0(&digestObject, nullptr, nullptr, digestAlgorithm);
    const EVP_MD* md = digestFor(digestObject);
    if (!md)
        return Rejection::unsupportedDigest;
    if (!signedHash || signedHash->length != EVP_MD_get_size(md))
        return Rejection::malformedSignedData;

    // The digest the signature itself is made over, apart from the image hash's.
    const ASN1_OBJECT* signatureDigest = nullptr;
    X509_ALGOR_get0(&signatureDigest, nullptr, nullptr, sk_PKCS7_SIGNER_INFO_value(signerInfos, 0)->digest_alg);
    if (!digestFor(signatureDigest))
        return Rejection::unsupportedDigest;

    // Authenticode signs the SpcIndirectDataContent without its outer SEQUENCE header, and
    // OpenSSL 3.0 cannot find that inside a content type it does not know: hand it over.
    long contentLength = 0;
    int tag = 0;
    int tagClass = 0;
    const unsigned char* content = sequence->data;
    const int header = ASN1_get_object(&content, &contentLength, &tag, &tagClass, sequence->length);
    if (header != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE || content + contentLength != sequence->data + sequence->length)
        return Rejection::malformedSignedData;
    // Behind a pass-through filter: PKCS7_verify copies a memory BIO it is given into one of
    // its own and leaks that copy when the signed data turns out unusable.
    BIO* memory = BIO_new_mem_buf(content, int(contentLength));
    const Bio contentBio(memory ? BIO_push(BIO_new(BIO_f_null()), memory) : nullptr);
    if (!contentBio) {
        BIO_free(memory);
        return Rejection::malformedSignedData;
    }

    SignerStack signers;
    X509* signer = verifiedSigner(p7.get(), contentBio.get(), signers);
    if (!signer)
        return Rejection::badSignature;

    const std::time_t signingTime = timestampOf(sk_PKCS7_SIGNER_INFO_value(signerInfos, 0), trust.store(), now).value_or(now);
    switch (chainsToStore(trust.store(), signer, p7->d.sign->cert, signingTime, ChainUsage::codeSigning)) {
    case ChainVerdict::trusted:
        break;
    case ChainVerdict::untrusted:
        return Rejection::untrustedChain;
    case ChainVerdict::weak:
        return Rejection::weakChain;
    }
    // A key usage extension, when present, must allow signatures too.
    if (!hasExtendedKeyUsage(signer, XKU_CODE_SIGN)
        || ((X509_get_extension_flags(signer) & EXFLAG_KUSAGE) && !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE)))
        return Rejection::noCodeSigningUsage;

    const auto name = commonName(signer);
    if (expected.publisher.empty() || !name || *name != expected.publisher)
        return Rejection::publisherMismatch;
    // The name alone is what any CA could put in a certificate for someone else; the key is
    // what only the publisher holds. The chain and the name still count: a pinned key in a
    // certificate nobody vouches for, or of another name, is no publisher's.
    const auto pin = keyPinOf(signer);
    if (!pin || std::find(expected.keyPins.begin(), expected.keyPins.end(), *pin) == expected.keyPins.end())
        return Rejection::keyNotPinned;

    // Late, because it reads the whole file: hundreds of megabytes for an installer.
    std::vector<unsigned char> imageHash;
    if (!digestOf(md, file, layout.hashed, imageHash))
        return Rejection::imageHashMismatch;
    if (imageHash.size() != std::size_t(signedHash->length) || CRYPTO_memcmp(imageHash.data(), signedHash->data, imageHash.size()) != 0)
        return Rejection::imageHashMismatch;

    // After the hash, so the version is read from bytes the publisher signed. An older
    // installer, however well signed, would take the agent back to a version it left behind.
    const auto version = readProductVersion(file, *headers);
    if (!version)
        return Rejection::noVersionResource;
    if (!isAtLeast(*version, expected.minimumVersion))
        return Rejection::versionTooOld;
    return Rejection::none;
}

}  // namespace authenticode
