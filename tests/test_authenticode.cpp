/*
 * Checks which signed Windows executables are accepted and why others are refused, from the bare
 * check on bytes up to the verifier the updater uses. initTestCase makes a small certificate
 * hierarchy with the openssl tool, signs PE images built in memory with osslsigncode and loads the
 * test roots; the tests rely on its having run. The data functions derive damaged, re-signed or
 * re-wrapped variants, and the test functions pass them to check(), or to productVersion() for the
 * resource tree, and compare the outcome. The last tests write files to the temporary directory
 * and go through AuthenticodeVerifier instead. Names tie the fixtures together: certificate X
 * lives in X.pem, its key in X.key, and pins are looked up by the same name.
 */
#include "core/failure.h"
#include "platform/authenticode.h"
#include "platform/authenticode_verifier.h"
#include "services/updater_service.h"
#include "support/await_task.h"
#include "support/host_tools.h"
#include "support/signed_installers.h"
#include "support/test_environment.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <openssl/asn1.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <ctime>
#include <functional>
#include <optional>

using authenticode::Rejection;

// QTest columns and QFETCH carry values in a QVariant, which needs the type declared to Qt. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace and before the first addColumn<Rejection>().
Q_DECLARE_METATYPE(Rejection)

namespace {

// A time_t, so that an int number of days times this is computed in time_t: 60 days are 5,184,000
// seconds.
constexpr std::time_t day = 24 * 60 * 60;

// Where the fields the tests touch sit in the PE files built below (DOS header of 64 bytes,
// then the PE signature at 0x40).
constexpr int coffHeader = 0x44;
// The COFF header between the two offsets is 20 bytes long: 0x44 + 20 = 0x58.
constexpr int optionalHeader = 0x58;
// One offset serves both formats: PE32+ drops BaseOfData and widens ImageBase to eight bytes, so
// the fields after them line up with PE32 again.
constexpr int checksumField = optionalHeader + 64;
constexpr int headersSize = 0x200;
constexpr int sectionSize = 0x200;

// Finds the security entry, number 4 of the data directories at 8 bytes each. Their start depends
// on the format: 0x58 + 96 + 32 = 0xD8 for PE32 and 0x58 + 112 + 32 = 0xE8 for PE32+. The entry is
// an offset and a size of four bytes each. Unlike the other directories it counts from the start
// of the file, not from the load address, so the offset can index the byte array directly. The
// caller must pass a file with complete headers.
int securityEntry(const QByteArray& pe)
{
    const bool plus = qFromLittleEndian<quint16>(pe.constData() + optionalHeader) == 0x20B;
    return optionalHeader + (plus ? 112 : 96) + 4 * 8;
}

// Where the resource section, when there is one, is mapped: after the code and the data.
constexpr quint32 resourceAddress = 0x3000;

quint32 u32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}
// data() detaches a shared array first, so writing into a copy of _pe32 leaves _pe32 itself as it
// was; the rows of files_data depend on that. The four bytes at `offset` must already exist.
void setU32(QByteArray& bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// The variations buildPe() knows; the defaults give a well-formed PE32 image of version 1.2.3.0.
// Tests start from pe32() or pe32Plus() and change fields through with(), which works on a copy,
// so one shape can be derived from another in a single expression without affecting it.
struct PeShape {
    bool plus = false;
    bool sectionTableOutOfFileOrder = false;
    int gapBeforeSections = 0;  // zero bytes between the headers and the first section
    QByteArray afterSections;   // data past the last section, as installers append their payload
    // The product version of the resource section; none: no resource section at all.
    std::optional<QList<quint16>> version = QList<quint16>{1, 2, 3, 0};
    // Goes into the data directory alone and leaves the section's bytes as they are, so a test can
    // make the headers claim more than the section holds.
    quint32 resourceDirectorySize = SignedInstallers::resourceDirectorySize;
    // Runs only when there is a version, after the section has been generated and before it joins
    // the image. It may overwrite bytes but has no means to change the section's length.
    std::function<void(char* resource)> changeResource;  // on the section, offsets from its start

    static PeShape pe32() { return {}; }
    static PeShape pe32Plus()
    {
        return pe32().with([](PeShape& s) { s.plus = true; });
    }
    template <typename Change>
    PeShape with(Change change) const
    {
        PeShape copy = *this;
        change(copy);
        return copy;
    }
};

// A small but well-formed image with two sections, enough for osslsigncode and for us.
QByteArray buildPe(const PeShape& shape)
{
    // `p` and the pointers derived from it hold only until `pe` grows, so the header fields are
    // written before the first append. The zero fill stands for the fields not set below, among
    // them the CheckSum and the security entry; a zero security entry is what makes the image an
    // unsigned one.
    QByteArray pe(headersSize, '\0');
    char* p = pe.data();
    p[0] = 'M';
    p[1] = 'Z';
    qToLittleEndian<quint32>(0x40, p + 0x3C);
    memcpy(p + 0x40, "PE\0\0", 4);
    // The fixed part plus 16 data directories of 8 bytes: 96 + 128 = 224 for PE32, 112 + 128 = 240
    // for PE32+. Readers find the section table by adding this size to the start of the optional
    // header, so it must match where the table is written below.
    const quint16 optionalSize = shape.plus ? 240 : 224;
    const int sectionCount = shape.version ? 3 : 2;
    qToLittleEndian<quint16>(shape.plus ? 0x8664 : 0x14C, p + coffHeader);
    qToLittleEndian<quint16>(sectionCount, p + coffHeader + 2);
    qToLittleEndian<quint32>(0x5F000000, p + coffHeader + 4);
    qToLittleEndian<quint16>(optionalSize, p + coffHeader + 16);
    qToLittleEndian<quint16>(shape.plus ? 0x22 : 0x102, p + coffHeader + 18);

    char* o = p + optionalHeader;
    qToLittleEndian<quint16>(shape.plus ? 0x20B : 0x10B, o);
    o[2] = 14;
    qToLittleEndian<quint32>(sectionSize, o + 4);  // SizeOfCode
    qToLittleEndian<quint32>(sectionSize, o + 8);  // SizeOfInitializedData
    qToLittleEndian<quint32>(0x1000, o + 16);      // AddressOfEntryPoint
    qToLittleEndian<quint32>(0x1000, o + 20);      // BaseOfCode
    if (shape.plus)
        qToLittleEndian<quint64>(0x140000000, o + 24);
    else
        qToLittleEndian<quint32>(0x400000, o + 28);
    qToLittleEndian<quint32>(0x1000, o + 32);       // SectionAlignment
    qToLittleEndian<quint32>(0x200, o + 36);        // FileAlignment
    qToLittleEndian<quint16>(6, o + 40);            // OS version
    qToLittleEndian<quint16>(6, o + 48);            // subsystem version
    qToLittleEndian<quint32>(0x4000, o + 56);       // SizeOfImage
    qToLittleEndian<quint32>(headersSize, o + 60);  // SizeOfHeaders
    qToLittleEndian<quint16>(2, o + 68);            // GUI subsystem
    qToLittleEndian<quint16>(0x8160, o + 70);
    // These sizes are eight bytes wide in PE32+ and four in PE32. Only the low 32 bits are
    // written, as the upper halves are zero already. Even indexes are the reserves of 1 MiB, odd
    // ones the commits of 4 KiB.
    const int width = shape.plus ? 8 : 4;  // stack and heap reserve and commit sizes
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(i % 2 ? 0x1000 : 0x100000, o + 72 + i * width);
    qToLittleEndian<quint32>(16, o + (shape.plus ? 108 : 92));  // NumberOfRvaAndSizes
    // Directory 2 is the resource table, given by its mapped address. Without a version the entry
    // stays zero and the section count above drops to two, so the headers agree that there is no
    // such section.
    if (shape.version) {
        qToLittleEndian<quint32>(resourceAddress, o + (shape.plus ? 112 : 96) + 2 * 8);
        qToLittleEndian<quint32>(shape.resourceDirectorySize, o + (shape.plus ? 112 : 96) + 2 * 8 + 4);
    }

    struct Section {
        const char* name;
        quint32 address;
        quint32 rawOffset;
        quint32 flags;
    };
    // A gap moves the file offsets but not the mapped addresses: with a gap of 0x200, .text starts
    // at 0x400 in the file and still at 0x1000 in memory.
    const quint32 first = headersSize + shape.gapBeforeSections;
    Section sections[3] = {{".text", 0x1000, first, 0x60000020},
                           {".data", 0x2000, first + sectionSize, 0xC0000040},
                           {".rsrc", resourceAddress, first + 2 * sectionSize, 0x40000040}};
    // Only the table entries change places, each keeping its own address and file offset; the
    // bytes are appended in the usual order below. A reader that hashes sections in table order
    // instead of file order gets a different image hash. The resource entry stays last, so the
    // count may still cut it off.
    if (shape.sectionTableOutOfFileOrder)
        std::swap(sections[0], sections[1]);
    // The table has to end inside the headers. Three entries of 40 bytes after the larger optional
    // header end at 0x58 + 240 + 120 = 448, within the 512 bytes of headersSize.
    char* s = p + optionalHeader + optionalSize;
    for (const Section& section : std::span(sections, std::size_t(sectionCount))) {
        memcpy(s, section.name, strlen(section.name));
        qToLittleEndian<quint32>(sectionSize, s + 8);
        qToLittleEndian<quint32>(section.address, s + 12);
        qToLittleEndian<quint32>(sectionSize, s + 16);
        qToLittleEndian<quint32>(section.rawOffset, s + 20);
        qToLittleEndian<quint32>(section.flags, s + 36);
        s += 40;
    }

    pe.append(QByteArray(shape.gapBeforeSections, '\0'));
    QByteArray code(sectionSize, '\xCC');
    code[0] = '\xC3';
    QByteArray data(sectionSize, '\0');
    for (int i = 0; i < sectionSize; ++i)
        data[i] = char(i * 7);
    // The bytes must follow the file offsets given in the table: code, data, then the resource
    // section, each sectionSize long. A section of another length would shift what comes after it
    // away from its declared place.
    pe.append(code).append(data);
    if (shape.version) {
        QByteArray resource = SignedInstallers::versionResource(resourceAddress, *shape.version);
        if (shape.changeResource)
            shape.changeResource(resource.data());
        pe.append(resource);
    }
    // No section header describes these bytes, so they are part of the file but not of the mapped
    // image.
    pe.append(shape.afterSections);
    return pe;
}

// The rejection as text, so that a failed QCOMPARE prints both reasons instead of two numbers. The
// length is passed along because a string_view need not end in a zero byte.
QByteArray name(Rejection rejection)
{
    const std::string_view text = authenticode::describe(rejection);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Works on its own copy, so the argument stays intact. Flipping one bit guarantees a different
// byte, which writing a fixed value would not. `offset` must lie inside the array.
QByteArray flipped(QByteArray bytes, int offset)
{
    bytes[offset] = char(bytes[offset] ^ 0x01);
    return bytes;
}

// The file with its certificate table replaced by one WIN_CERTIFICATE around `der`, padded
// with `padding` zero bytes (8-byte alignment, unless a test wants otherwise).
QByteArray withSignature(const QByteArray& signedPe, const QByteArray& der, std::optional<int> padding = std::nullopt)
{
    const int entry = securityEntry(signedPe);
    // Everything from the old table on is dropped, because the table has to be the last thing in
    // the file. The cut comes from the security entry, so `signedPe` must already carry a
    // signature.
    QByteArray pe = signedPe.left(int(u32(signedPe, entry)));
    const int length = 8 + int(der.size());
    // Fills up to the next multiple of 8. For 1500 bytes of DER the length is 1508, the remainder
    // 4 and the padding 4, giving 1512. The outer % 8 turns the 8 that an already aligned length
    // would get into 0.
    const int pad = padding.value_or((8 - length % 8) % 8);
    QByteArray table(8, '\0');
    // The header is the total length, padding included, then revision 2.0, then the type for PKCS
    // #7 signed data.
    qToLittleEndian<quint32>(quint32(length + pad), table.data());
    qToLittleEndian<quint16>(0x0200, table.data() + 4);
    qToLittleEndian<quint16>(0x0002, table.data() + 6);
    table.append(der).append(QByteArray(pad, '\0'));
    // The directory must name the new table exactly: it starts where the shortened file ends, and
    // its size equals the length in the certificate header. Both are set before the table is
    // added, while pe.size() still is that offset.
    setU32(pe, entry, quint32(pe.size()));
    setU32(pe, entry + 4, quint32(table.size()));
    return pe + table;
}

QByteArray signatureDer(const QByteArray& signedPe)
{
    const int entry = securityEntry(signedPe);
    const int table = int(u32(signedPe, entry));
    // Skips the 8-byte certificate header and takes the rest of the declared length, so padding
    // counted in that length comes along. The DER parser stops at the end of the structure and is
    // not disturbed by it.
    return signedPe.mid(table + 8, int(u32(signedPe, table)) - 8);
}

// The same signature with its one signer listed twice; both copies verify.
QByteArray withSignerTwice(const QByteArray& signedPe)
{
    const QByteArray der = signatureDer(signedPe);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_PKCS7 advances the pointer it is given, hence the separate `p`. If the bytes do not
    // parse, the empty result fails the test, since files() refuses an empty file in rows that do
    // not ask for one.
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, der.size());
    if (!p7)
        return {};
    auto* copy = static_cast<PKCS7_SIGNER_INFO*>(
        ASN1_item_dup(ASN1_ITEM_rptr(PKCS7_SIGNER_INFO), sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0)));
    // The structure takes over the copy, so the one PKCS7_free below releases both signers. Adding
    // the original pointer a second time instead would free it twice.
    PKCS7_add_signer(p7, copy);
    unsigned char* out = nullptr;
    // With a null `out`, i2d_PKCS7 allocates the buffer itself. The QByteArray copies it before
    // OPENSSL_free gives it back.
    const int length = i2d_PKCS7(p7, &out);
    const QByteArray twice(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    PKCS7_free(p7);
    return withSignature(signedPe, twice);
}

// The same signature with its signer claiming SHA-1 as the digest it signed with.
QByteArray withSha1SignerDigest(const QByteArray& signedPe)
{
    const QByteArray der = signatureDer(signedPe);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, der.size());
    if (!p7)
        return {};
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    // Changes only the algorithm the signer info names; the image hash and the signature value
    // stay those of the SHA-256 signature. The row therefore shows that the signer's digest is
    // judged apart from the image hash. The object from OBJ_nid2obj is a static one of the library
    // and needs no freeing.
    X509_ALGOR_set0(signer->digest_alg, OBJ_nid2obj(NID_sha1), V_ASN1_NULL, nullptr);
    unsigned char* out = nullptr;
    const int length = i2d_PKCS7(p7, &out);
    const QByteArray changed(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    PKCS7_free(p7);
    return withSignature(signedPe, changed);
}

// `target`'s signature carrying the unsigned attributes (the timestamp) of `source`'s.
QByteArray spliceTimestamp(const QByteArray& target, const QByteArray& source)
{
    const auto read = [](const QByteArray& der) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        return d2i_PKCS7(nullptr, &p, der.size());
    };
    PKCS7* into = read(target);
    PKCS7* from = read(source);
    if (!into || !from)
        return {};
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(into), 0);
    const PKCS7_SIGNER_INFO* donor = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(from), 0);
    sk_X509_ATTRIBUTE_pop_free(signer->unauth_attr, X509_ATTRIBUTE_free);
    // A deep copy, because `into` and `from` are freed separately and must not share attributes.
    signer->unauth_attr = sk_X509_ATTRIBUTE_deep_copy(donor->unauth_attr, X509_ATTRIBUTE_dup, X509_ATTRIBUTE_free);
    unsigned char* out = nullptr;
    const int length = i2d_PKCS7(into, &out);
    const QByteArray spliced(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    PKCS7_free(into);
    PKCS7_free(from);
    return spliced;
}

// The configuration handed to openssl; the section names from [ca] on are the `profile` values of
// makeCertificate(). The name in [dn] has no effect because each call passes -subj, and prompt =
// no keeps the tool from waiting for input. The profiles differ chiefly in their extended key
// usage, which is what the rows on code signing, timestamping and intermediate CAs turn on.
const char* const extensions = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[codeSigning]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[noExtendedKeyUsage]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
[serverAuth]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[timeStamping]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[caForServers]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
extendedKeyUsage = serverAuth, clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[caForCodeSigning]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

// What the updater hands the verifier: the file held open.
std::shared_ptr<const OpenedProgram> opened(const QString& path)
{
    return OpenedProgram::open(path);
}

}  // namespace

// The certificates, signed files and pins are made once and shared by the tests. Test functions
// work on copies of _pe32 and _pe64 and must leave the originals alone, or later rows would start
// from a damaged file.
class TestAuthenticode : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::shared_ptr<const authenticode::TrustStore> _trust;
    // The time the timestamps claim, in seconds since 1970. It is zero until the certificates
    // exist, so timestampBy() is of use only after that.
    std::time_t _signedAt = 0;
    QByteArray _pe32;
    QByteArray _pe64;
    // Filled for the signers listed in initTestCase, not for each certificate made there.
    QHash<QString, QByteArray> _pins;   // base64, by certificate name
    QList<QByteArray> _everyPinnedKey;  // of the signers the table expects to pass

    QString path(const QString& name) const { return _dir.filePath(name); }

    static QStringList ecKey() { return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}; }
    // The option lists for new keys begin with -newkey and those for existing ones with -key;
    // makeCertificate() tells them apart by that first word, so it must stay first.
    static QStringList rsaKey(int bits) { return {"-newkey", QStringLiteral("rsa:%1").arg(bits)}; }
    QStringList keyOf(const QString& name) const { return {"-key", path(name + ".key")}; }

    // A certificate for `subject` (a whole name when it starts with a slash), issued by
    // `issuer` (self-signed when empty) with the extensions of section `profile` above,
    // signed with `digest`. A new key unless `key` names an existing one.
    bool makeCertificate(const QString& name, const QString& subject, const QString& issuer, const QString& profile, int days,
                         const QStringList& key = ecKey(), const QString& digest = QStringLiteral("-sha256"))
    {
        // A root is made in one step by req -x509. For the others, req writes a request and x509
        // then signs it with the issuer's key, so the digest and the extensions are given in that
        // second step. The issuer's .pem and .key are read from the directory and must have been
        // made earlier.
        const QString config = path("extensions.cnf");
        const QString distinguishedName = subject.startsWith(QLatin1Char('/')) ? subject : "/CN=" + subject;
        // An existing key is copied under this certificate's name, for sign() to find.
        const bool isExistingKey = key.first() == "-key";
        // QFile::copy does not overwrite, so a name used twice for an existing key fails here
        // instead of mixing up two certificates.
        if (isExistingKey && !QFile::copy(key.last(), path(name + ".key")))
            return false;
        const QStringList keyOut = isExistingKey ? QStringList{} : QStringList{"-keyout", path(name + ".key")};
        if (issuer.isEmpty()) {
            return host_tools::run(host_tools::openssl(), QStringList{"req", "-x509", digest, "-config", config, "-extensions", profile} + key
                                                              + keyOut
                                                              + QStringList{"-nodes", "-out", path(name + ".pem"), "-subj", distinguishedName,
                                                                            "-days", QString::number(days)});
        }
        // The second command reads the request the first one writes, so && stops when the first
        // fails. A signature refers to its certificate by issuer and serial number; the random
        // serial, from 1 to 2^30 - 1, keeps certificates of one issuer apart. -nodes leaves the
        // key unencrypted, so that no passphrase is asked for.
        return host_tools::run(host_tools::openssl(), QStringList{"req", "-new", "-config", config} + key + keyOut
                                                          + QStringList{"-nodes", "-out", path(name + ".csr"), "-subj", distinguishedName})
               && host_tools::run(host_tools::openssl(),
                                  {"x509", "-req", digest, "-in", path(name + ".csr"), "-CA", path(issuer + ".pem"), "-CAkey",
                                   path(issuer + ".key"), "-set_serial", QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)),
                                   "-days", QString::number(days), "-extfile", config, "-extensions", profile, "-out", path(name + ".pem")});
    }

    // `signer`'s certificate file followed by its issuer's, as osslsigncode takes a chain.
    bool appendIssuer(const QString& signer, const QString& issuer)
    {
        QFile leaf(path(signer + ".pem"));
        QFile intermediate(path(issuer + ".pem"));
        // Appends, so the signer's own certificate stays first in the file. It has to run after
        // makeCertificate(), which writes the file anew.
        return intermediate.open(QIODevice::ReadOnly) && leaf.open(QIODevice::Append) && leaf.write(intermediate.readAll()) > 0;
    }

    // Runs osslsigncode on a file and returns the signed bytes, or an empty array if writing,
    // signing or reading back fails; callers have to check for that. `signedAlready` replaces `pe`
    // when a signature is to be added to a signed file. The -n text is just a description: files
    // signed by "other" carry "Tovanel" there too and are still expected to fail on the publisher.
    QByteArray sign(const QByteArray& pe, const QString& signer, const QStringList& options = {}, const QByteArray& signedAlready = {})
    {
        static int count = 0;
        // Only the second use advances the counter, so the input and output of one run share a
        // number: in0.exe and out0.exe, then in1.exe and out1.exe.
        const QString in = path(QStringLiteral("in%1.exe").arg(count));
        const QString out = path(QStringLiteral("out%1.exe").arg(count++));
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) || file.write(signedAlready.isEmpty() ? pe : signedAlready) < 0)
            return {};
        // Flushes the bytes to disk before another process reads the file.
        file.close();
        if (!host_tools::run(host_tools::osslsigncode(),
                             QStringList{"sign", "-certs", path(signer + ".pem"), "-key", path(signer + ".key"), "-n", "Tovanel"} + options
                                 + QStringList{"-in", in, "-out", out}))
            return {};
        QFile result(out);
        return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
    }

    QStringList timestampBy(const QString& authority) const
    {
        // osslsigncode issues the timestamp itself with this certificate and key, so no time
        // server is needed and the time can be chosen.
        return {"-TSA-certs", path(authority + ".pem"), "-TSA-key", path(authority + ".key"), "-TSA-time", QString::number(_signedAt)};
    }

    QList<QByteArray> pinsOf(const QStringList& certificates) const
    {
        QList<QByteArray> pins;
        // A name without a pin adds an empty entry and raises no error, so the names used in the
        // tests must be among those that initTestCase fills.
        for (const QString& certificate : certificates)
            pins.append(_pins.value(certificate));
        return pins;
    }

    // The check with every key of the table's signers pinned and any version allowed, unless
    // a test says otherwise.
    Rejection check(const QByteArray& file, const QByteArray& publisher = "Tovanel", std::time_t now = std::time(nullptr),
                    const std::optional<QList<QByteArray>>& pins = std::nullopt, const QList<qint64>& minimumVersion = {})
    {
        std::vector<authenticode::KeyPin> keyPins;
        // No value means the default pins, while a list that is present but empty means no pins at
        // all; the "no pins" row needs that difference, which a plain list as default could not
        // express.
        for (const QByteArray& base64 : pins.value_or(_everyPinnedKey)) {
            const QByteArray hash = QByteArray::fromBase64(base64);
            authenticode::KeyPin pin{};
            // Copies no more than a pin holds, and a shorter hash leaves the rest zero. A wrong
            // length would go unnoticed here, which is why initTestCase compares the decoded size
            // with 32.
            std::copy_n(hash.begin(), std::min(hash.size(), qsizetype(pin.size())), pin.begin());
            keyPins.push_back(pin);
        }
        // A named local, like keyPins, because the expectation passed below only views them, the
        // publisher and the file; all must live until the call returns.
        const std::vector<std::int64_t> minimum(minimumVersion.begin(), minimumVersion.end());
        return authenticode::check(std::span(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())),
                                   {std::string_view(publisher.constData(), std::size_t(publisher.size())), keyPins, minimum}, *_trust, now);
    }

    // What the program's verifier is told to expect of an installer of "Tovanel".
    ExpectedInstaller expected(const QString& publisher = QStringLiteral("Tovanel"), const QStringList& pinned = {"signer"}) const
    {
        QList<QByteArray> hashes;
        for (const QByteArray& pin : pinsOf(pinned))
            hashes.append(QByteArray::fromBase64(pin));
        return {publisher, hashes, {1, 0}};
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // An existing file of that name is truncated, so several tests can write valid.exe. The
        // QFile closes when the function returns, so the bytes are on disk before the caller opens
        // the path.
        file.write(bytes);
        return file.fileName();
    }

private slots:
    // A failure here makes QtTest skip the test functions, so they need not check the fixtures
    // again. The order matters: an issuer comes before what it signs, and "signer" before the
    // certificates that reuse its key.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QFile config(path("extensions.cnf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(extensions);
        config.close();

        // The RSA key matters for md5Signer below: X.509 has an MD5 signature algorithm for RSA
        // but none for ECDSA, and the issuer's key decides which is used. The ten years keep the
        // root valid when a test moves the clock 60 days ahead.
        QVERIFY(makeCertificate("root", "Tovanel Test Root", {}, "ca", 3650, rsaKey(2048)));
        // Valid for 30 days, so a check 60 days later finds the signer expired but the root and
        // the timestamp authority still valid. Those rows then depend on the timestamp alone.
        QVERIFY(makeCertificate("signer", "Tovanel", "root", "codeSigning", 30, rsaKey(2048)));
        QVERIFY(makeCertificate("inc", "Tovanel Inc.", "root", "codeSigning", 30));
        QVERIFY(makeCertificate("other", "Other Publisher", "root", "codeSigning", 30));
        QVERIFY(makeCertificate("noUsage", "Tovanel", "root", "noExtendedKeyUsage", 30));
        QVERIFY(makeCertificate("serverAuth", "Tovanel", "root", "serverAuth", 30));
        QVERIFY(makeCertificate("tsa", "Tovanel Test TSA", "root", "timeStamping", 3650));
        // This root is left out of the trusted ones below. What it signs is correct in itself and
        // fails for want of trust.
        QVERIFY(makeCertificate("stranger", "Stranger Root", {}, "ca", 3650));
        QVERIFY(makeCertificate("strangerSigner", "Tovanel", "stranger", "codeSigning", 30));
        QVERIFY(makeCertificate("strangerTsa", "Stranger TSA", "stranger", "timeStamping", 3650));
        // Signers under an intermediate CA; their certificate files carry the chain.
        for (const auto& [ca, profile] : {std::pair{"serversCa", "caForServers"}, std::pair{"codeCa", "caForCodeSigning"}}) {
            const QString signer = QStringLiteral("under-%1").arg(ca);
            QVERIFY(makeCertificate(ca, ca, "root", profile, 3650));
            QVERIFY(makeCertificate(signer, "Tovanel", ca, "codeSigning", 30));
            QVERIFY(appendIssuer(signer, ca));
        }

        // The publisher's key in other certificates, and the publisher's name on another key.
        QVERIFY(makeCertificate("renewed", "Tovanel", "root", "codeSigning", 60, keyOf("signer")));
        QVERIFY(makeCertificate("renamed", "Other Publisher", "root", "codeSigning", 30, keyOf("signer")));
        QVERIFY(makeCertificate("elsewhere", "Tovanel", "stranger", "codeSigning", 30, keyOf("signer")));
        QVERIFY(makeCertificate("lookAlike", "/O=Other Org/CN=Tovanel", "root", "codeSigning", 30));

        // Weak links: SHA-1 and MD5 signatures on the signer, on a CA under the root and on
        // roots of their own (trusted below, like the test root), and a key of 1024 bits.
        QVERIFY(makeCertificate("sha1Signer", "Tovanel", "root", "codeSigning", 30, ecKey(), "-sha1"));
        QVERIFY(makeCertificate("md5Signer", "Tovanel", "root", "codeSigning", 30, rsaKey(2048), "-md5"));
        QVERIFY(makeCertificate("sha1Ca", "SHA-1 CA", "root", "caForCodeSigning", 3650, ecKey(), "-sha1"));
        QVERIFY(makeCertificate("under-sha1Ca", "Tovanel", "sha1Ca", "codeSigning", 30));
        QVERIFY(appendIssuer("under-sha1Ca", "sha1Ca"));
        QVERIFY(makeCertificate("sha1Root", "SHA-1 Root", {}, "ca", 3650, ecKey(), "-sha1"));
        QVERIFY(makeCertificate("under-sha1Root", "Tovanel", "sha1Root", "codeSigning", 30));
        QVERIFY(makeCertificate("md5Root", "MD5 Root", {}, "ca", 3650, rsaKey(2048), "-md5"));
        QVERIFY(makeCertificate("under-md5Root", "Tovanel", "md5Root", "codeSigning", 30));
        QVERIFY(makeCertificate("smallKey", "Tovanel", "root", "codeSigning", 30, rsaKey(1024)));
        QVERIFY(makeCertificate("sha1Tsa", "SHA-1 TSA", "root", "timeStamping", 3650, ecKey(), "-sha1"));
        // Taken after the last certificate is made, so the time lies within the validity of the
        // signers and authorities. A time from before would put timestamps ahead of the
        // certificates' start.
        _signedAt = std::time(nullptr);

        for (const QString name : {"signer", "inc", "under-codeCa", "lookAlike", "under-sha1Root", "under-md5Root"}) {
            _pins.insert(name, SignedInstallers::pinOf(path(name + ".pem")));
            QCOMPARE(QByteArray::fromBase64(_pins.value(name)).size(), 32);
        }
        // "lookAlike" has a pin but is left out here; publisherKeys_data needs a signer whose name
        // and chain pass and whose key does not.
        _everyPinnedKey = pinsOf({"signer", "inc", "under-codeCa", "under-sha1Root", "under-md5Root"});

        QFile roots(path("roots.pem"));
        QVERIFY(roots.open(QIODevice::WriteOnly));
        for (const QString root : {"root", "sha1Root", "md5Root"}) {
            QFile certificate(path(root + ".pem"));
            QVERIFY(certificate.open(QIODevice::ReadOnly));
            roots.write(certificate.readAll());
        }
        // The trust store reads the file by its path, so the certificates must be on disk before
        // load() runs.
        roots.close();
        _trust = authenticode::TrustStore::load(false, path("roots.pem").toStdString());
        QVERIFY(_trust);
        _pe32 = sign(buildPe(PeShape::pe32()), "signer");
        _pe64 = sign(buildPe(PeShape::pe32Plus()), "signer");
        QVERIFY(!_pe32.isEmpty() && !_pe64.isEmpty());
    }

    // Every check and where it bites; the first failing check names the rejection.
    void files_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("publisher");
        QTest::addColumn<int>("daysLater");  // when the check runs, after the fixtures were made
        QTest::addColumn<Rejection>("expected");

        const QByteArray unsigned32 = buildPe(PeShape::pe32());
        // A byte inside .text, away from the headers, so that changing it disturbs no layout.
        const int section = headersSize + 0x10;
        const int entry = securityEntry(_pe32);
        // Where the certificate header starts in _pe32: the length is at +0, the revision at +4,
        // the type at +6 and the DER at +8. Rows below patch the length and the revision through
        // this offset.
        const int table = int(u32(_pe32, entry));

        QTest::newRow("PE32") << _pe32 << QByteArray("Tovanel") << 0 << Rejection::none;
        QTest::newRow("PE32+") << _pe64 << QByteArray("Tovanel") << 0 << Rejection::none;
        QTest::newRow("SHA-1 image hash and signature")
            << sign(unsigned32, "signer", {"-h", "sha1"}) << QByteArray("Tovanel") << 0 << Rejection::unsupportedDigest;
        QTest::newRow("SHA-1 signature digest") << withSha1SignerDigest(_pe32) << QByteArray("Tovanel") << 0 << Rejection::unsupportedDigest;
        QTest::newRow("SHA-384 image hash and signature")
            << sign(unsigned32, "signer", {"-h", "sha384"}) << QByteArray("Tovanel") << 0 << Rejection::none;
        QTest::newRow("intermediate CA for code signing") << sign(unsigned32, "under-codeCa") << QByteArray("Tovanel") << 0 << Rejection::none;
        QTest::newRow("intermediate CA for servers only")
            << sign(unsigned32, "under-serversCa") << QByteArray("Tovanel") << 0 << Rejection::untrustedChain;
        QTest::newRow("section table out of file order")
            << sign(buildPe(PeShape::pe32Plus().with([](PeShape& s) { s.sectionTableOutOfFileOrder = true; })), "signer")
            << QByteArray("Tovanel") << 0 << Rejection::none;
        const QByteArray withPayload = sign(buildPe(PeShape::pe32().with([](PeShape& s) { s.afterSections = QByteArray(1000, 'p'); })),
                                            "signer");
        QTest::newRow("payload after the sections") << withPayload << QByteArray("Tovanel") << 0 << Rejection::none;
        // The last byte of the payload: 512 for the headers, 3 * 512 for the sections, plus 999.
        // It shows that the hash runs up to the signature and does not stop at the last section.
        QTest::newRow("byte changed in the payload")
            << flipped(withPayload, headersSize + 3 * sectionSize + 999) << QByteArray("Tovanel") << 0 << Rejection::imageHashMismatch;
        const QByteArray withGap = sign(buildPe(PeShape::pe32().with([](PeShape& s) { s.gapBeforeSections = 0x200; })), "signer");
        // Signers hash a gap differently; we take only layouts on which they all agree.
        QTest::newRow("gap before the sections") << withGap << QByteArray("Tovanel") << 0 << Rejection::malformedImage;

        QTest::newRow("unsigned") << unsigned32 << QByteArray("Tovanel") << 0 << Rejection::noSignature;
        QTest::newRow("byte changed in a section") << flipped(_pe32, section) << QByteArray("Tovanel") << 0 << Rejection::imageHashMismatch;
        // The low byte of the COFF timestamp. It has no bearing on the layout, so the image still
        // parses and the change shows up as a hash mismatch.
        QTest::newRow("byte changed in the headers")
            << flipped(_pe32, coffHeader + 4) << QByteArray("Tovanel") << 0 << Rejection::imageHashMismatch;
        QTest::newRow("CheckSum changed") << flipped(_pe32, checksumField + 1) << QByteArray("Tovanel") << 0 << Rejection::none;

        // The directory still gives the old size, so the table no longer ends with the file. The
        // next row raises both lengths to match, and the added bytes are then found only by
        // comparing the table with the DER inside it.
        QTest::newRow("bytes appended") << _pe32 + QByteArray(8, '\0') << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray grown = _pe32 + QByteArray(16, 'x');
        setU32(grown, entry + 4, u32(grown, entry + 4) + 16);
        setU32(grown, table, u32(grown, table) + 16);
        QTest::newRow("bytes appended inside the table") << grown << QByteArray("Tovanel") << 0 << Rejection::bytesAfterSignature;
        const QByteArray der = signatureDer(_pe32);
        // Normal padding is at most 7 bytes. This adds 8 to it, 12 instead of 4 for 1500 bytes of
        // DER, so the table stays aligned and the surplus is the only thing wrong.
        QTest::newRow("eight bytes of padding") << withSignature(_pe32, der, 8 + int(8 - (8 + der.size()) % 8) % 8) << QByteArray("Tovanel")
                                                << 0 << Rejection::bytesAfterSignature;
        // The control for the rows built with withSignature(): re-wrapping alone does not cause a
        // rejection.
        QTest::newRow("re-wrapped signature, normal padding") << withSignature(_pe32, der) << QByteArray("Tovanel") << 0 << Rejection::none;

        // This signer's key is not pinned either, so the row also fixes the order: the name is
        // judged before the key.
        QTest::newRow("another publisher") << sign(unsigned32, "other") << QByteArray("Tovanel") << 0 << Rejection::publisherMismatch;
        const QByteArray byInc = sign(unsigned32, "inc");
        QTest::newRow("ECDSA signer named Tovanel Inc.") << byInc << QByteArray("Tovanel Inc.") << 0 << Rejection::none;
        QTest::newRow("Tovanel Inc. is not Tovanel") << byInc << QByteArray("Tovanel") << 0 << Rejection::publisherMismatch;
        QTest::newRow("Tovanel is not Tovanel Inc.") << _pe32 << QByteArray("Tovanel Inc.") << 0 << Rejection::publisherMismatch;
        QTest::newRow("case matters") << _pe32 << QByteArray("tovanel") << 0 << Rejection::publisherMismatch;
        QTest::newRow("empty publisher") << _pe32 << QByteArray() << 0 << Rejection::publisherMismatch;

        QTest::newRow("untrusted CA") << sign(unsigned32, "strangerSigner") << QByteArray("Tovanel") << 0 << Rejection::untrustedChain;
        // Every signature on the chain is SHA-256 or better, every key 112 bits or more; the
        // roots' own signatures too, which OpenSSL's security level leaves unchecked.
        QTest::newRow("signer certificate signed with SHA-1")
            << sign(unsigned32, "sha1Signer") << QByteArray("Tovanel") << 0 << Rejection::weakChain;
        QTest::newRow("signer certificate signed with MD5")
            << sign(unsigned32, "md5Signer") << QByteArray("Tovanel") << 0 << Rejection::weakChain;
        QTest::newRow("intermediate CA signed with SHA-1")
            << sign(unsigned32, "under-sha1Ca") << QByteArray("Tovanel") << 0 << Rejection::weakChain;
        QTest::newRow("root self-signed with SHA-1")
            << sign(unsigned32, "under-sha1Root") << QByteArray("Tovanel") << 0 << Rejection::weakChain;
        QTest::newRow("root self-signed with MD5") << sign(unsigned32, "under-md5Root") << QByteArray("Tovanel") << 0 << Rejection::weakChain;
        QTest::newRow("1024-bit RSA signer key") << sign(unsigned32, "smallKey") << QByteArray("Tovanel") << 0 << Rejection::weakChain;
        QTest::newRow("no extended key usage") << sign(unsigned32, "noUsage") << QByteArray("Tovanel") << 0 << Rejection::noCodeSigningUsage;
        QTest::newRow("server authentication only")
            << sign(unsigned32, "serverAuth") << QByteArray("Tovanel") << 0 << Rejection::noCodeSigningUsage;
        QTest::newRow("two signers") << withSignerTwice(_pe32) << QByteArray("Tovanel") << 0 << Rejection::notOneSigner;
        // The second signature is stored among the unsigned attributes of the first, so the outer
        // signature is still the publisher's, and that one is judged.
        QTest::newRow("nested signature by another publisher")
            << sign({}, "other", {"-nest"}, _pe32) << QByteArray("Tovanel") << 0 << Rejection::none;

        // Without a timestamp the chain is judged at the time of the check, 60 days on and past
        // the signer's 30. The rows that follow differ only in the timestamp, and it has to come
        // from a trusted authority to move that time back to the signing.
        QTest::newRow("expired, no timestamp") << _pe32 << QByteArray("Tovanel") << 60 << Rejection::untrustedChain;
        const QByteArray timestamped = sign(unsigned32, "signer", timestampBy("tsa"));
        QTest::newRow("timestamped, checked now") << timestamped << QByteArray("Tovanel") << 0 << Rejection::none;
        QTest::newRow("expired, timestamped while valid") << timestamped << QByteArray("Tovanel") << 60 << Rejection::none;
        QTest::newRow("expired, timestamp by an untrusted authority")
            << sign(unsigned32, "signer", timestampBy("strangerTsa")) << QByteArray("Tovanel") << 60 << Rejection::untrustedChain;
        QTest::newRow("expired, timestamp by an authority signed with SHA-1")
            << sign(unsigned32, "signer", timestampBy("sha1Tsa")) << QByteArray("Tovanel") << 60 << Rejection::untrustedChain;
        // The timestamp vouches for the signature it was made for, not for any signature.
        const QByteArray otherSignature =
            signatureDer(sign(buildPe(PeShape::pe32().with([](PeShape& s) { s.afterSections = "x"; })), "signer", timestampBy("tsa")));
        QTest::newRow("expired, timestamp of another signature")
            << withSignature(_pe32, spliceTimestamp(der, otherSignature)) << QByteArray("Tovanel") << 60 << Rejection::untrustedChain;

        QByteArray farPe = _pe32;
        // 0x3C holds the offset of the PE header. The value is so close to 2^32 that adding in 32
        // bits would wrap round: 0xFFFFFFF0 + 0x18 gives 8, which lies inside the file.
        setU32(farPe, 0x3C, 0xFFFFFFF0);
        QTest::newRow("PE header past the end") << farPe << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray farTable = _pe32;
        // Still a multiple of 8, so alignment does not give it away. Added to the table's offset
        // in 32 bits it would wrap to eight bytes before the table and seem to fit.
        setU32(farTable, entry + 4, 0xFFFFFFF8);
        QTest::newRow("certificate table past the end") << farTable << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray farSection = _pe32;
        // Past the PE32 optional header of 224 bytes and the first 40-byte entry: this is the raw
        // size of the second section, and the + 20 below is its file offset.
        setU32(farSection, optionalHeader + 224 + 40 + 16, 0x80000000);
        QTest::newRow("section past the end") << farSection << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray overlapping = _pe32;
        // File offset 0x300 lies in the middle of .text, which takes up 0x200 to 0x3FF.
        setU32(overlapping, optionalHeader + 224 + 40 + 20, headersSize + 0x100);
        QTest::newRow("overlapping sections") << overlapping << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray fewDirectories = _pe32;
        // The number of data directories. With 4 there are only entries 0 to 3, and the security
        // entry is number 4.
        setU32(fewDirectories, optionalHeader + 92, 4);
        QTest::newRow("no security directory") << fewDirectories << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray badMagic = _pe32;
        badMagic[optionalHeader + 1] = 0x02;
        QTest::newRow("unknown optional header magic") << badMagic << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray revision = _pe32;
        // The high byte of the revision, turning 0x0200 into 0x0100.
        revision[table + 5] = 0x01;
        QTest::newRow("certificate revision 1.0") << revision << QByteArray("Tovanel") << 0 << Rejection::malformedCertificateTable;
        QByteArray shortLength = _pe32;
        // The header alone takes 8 bytes, so subtracting it from this length would go below zero.
        setU32(shortLength, table, 4);
        QTest::newRow("certificate shorter than its header")
            << shortLength << QByteArray("Tovanel") << 0 << Rejection::malformedCertificateTable;
        // OpenSSL gives up on the digest before it reads the content we hand it; nothing of
        // that content may be left behind (the leak checker watches this row).
        QByteArray unknownDigest = der;
        const QByteArray sha256 = QByteArray::fromHex("608648016503040201");
        // Replaces the last byte of the first SHA-256 identifier. The identifier keeps its length,
        // so the lengths around it stay right and the structure still parses; the expected
        // rejection is therefore a bad signature, not malformed data.
        unknownDigest[unknownDigest.indexOf(sha256) + sha256.size() - 1] = 0x7F;
        QTest::newRow("unknown digest in the signed data")
            << withSignature(_pe32, unknownDigest) << QByteArray("Tovanel") << 0 << Rejection::badSignature;
        QTest::newRow("garbage in the table") << withSignature(_pe32, QByteArray(300, '\x30')) << QByteArray("Tovanel") << 0
                                              << Rejection::malformedSignedData;

        QTest::newRow("empty") << QByteArray() << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QTest::newRow("MZ alone") << QByteArray("MZ") << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
        QByteArray garbage(4096, '\0');
        for (char& byte : garbage)
            byte = char(QRandomGenerator::global()->generate());
        // The two letters take the random bytes past a test of the first two, so the fields behind
        // them get read as well.
        garbage[0] = 'M';
        garbage[1] = 'Z';
        QTest::newRow("garbage") << garbage << QByteArray("Tovanel") << 0 << Rejection::malformedImage;
    }

    void files()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, publisher);
        QFETCH(int, daysLater);
        QFETCH(Rejection, expected);
        // The helpers return an empty array when a tool fails, and an empty file is refused as a
        // malformed image. Without this line a row that expects that rejection, such as the gap
        // before the sections, would pass although signing had failed.
        QVERIFY(!file.isEmpty() || QByteArray(QTest::currentDataTag()) == "empty");
        const Rejection actual = check(file, publisher, std::time(nullptr) + daysLater * day);
        QCOMPARE(name(actual), name(expected));
    }

    // The key binds the publisher, the name and the chain still count.
    void publisherKeys_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<Rejection>("expected");
        const QByteArray unsigned32 = buildPe(PeShape::pe32());
        QTest::newRow("the pinned key") << _pe32 << QStringList{"signer"} << Rejection::none;
        QTest::newRow("the second of two pins") << _pe32 << QStringList{"inc", "signer"} << Rejection::none;
        // A certificate of its own with a later expiry but the same key. The pin holds the key,
        // not the certificate, so renewal needs no new pin.
        QTest::newRow("a renewed certificate of the pinned key") << sign(unsigned32, "renewed") << QStringList{"signer"} << Rejection::none;
        // The common name and the chain both pass, so the pin is the one thing that stops this
        // file.
        QTest::newRow("look-alike: the publisher's name, another organisation and key")
            << sign(unsigned32, "lookAlike") << QStringList{"signer"} << Rejection::keyNotPinned;
        QTest::newRow("only another key pinned") << _pe32 << QStringList{"inc"} << Rejection::keyNotPinned;
        // An empty list accepts no key; it does not switch the check off.
        QTest::newRow("no pins") << _pe32 << QStringList{} << Rejection::keyNotPinned;
        QTest::newRow("the pinned key under an untrusted CA")
            << sign(unsigned32, "elsewhere") << QStringList{"signer"} << Rejection::untrustedChain;
        QTest::newRow("the pinned key in another name") << sign(unsigned32, "renamed") << QStringList{"signer"} << Rejection::publisherMismatch;
    }

    void publisherKeys()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, pinned);
        QFETCH(Rejection, expected);
        QVERIFY(!file.isEmpty());
        QCOMPARE(name(check(file, "Tovanel", std::time(nullptr), pinsOf(pinned))), name(expected));
    }

    // The installer's product version against the version the program requires.
    void versions_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<qint64>>("required");
        QTest::addColumn<Rejection>("expected");
        // The file carries 1.2.3.0. A required version with fewer numbers is compared as if the
        // rest were zero, so 1.2.3 is met exactly.
        QTest::newRow("equal") << _pe32 << QList<qint64>{1, 2, 3} << Rejection::none;
        // The first difference decides: 3 against 2 in the third place makes the file newer, and
        // the 9 after it no longer counts.
        QTest::newRow("newer") << _pe64 << QList<qint64>{1, 2, 2, 9} << Rejection::none;
        QTest::newRow("older") << _pe32 << QList<qint64>{1, 2, 4} << Rejection::versionTooOld;
        // The file has four numbers, so its fifth counts as 0 and is less than the 1 required.
        QTest::newRow("older in a fifth number") << _pe32 << QList<qint64>{1, 2, 3, 0, 1} << Rejection::versionTooOld;
        // As text "1.10" sorts before "1.9"; as numbers 10 is more than 9.
        const QByteArray ten = sign(buildPe(PeShape::pe32().with([](PeShape& s) { s.version = QList<quint16>{1, 10}; })), "signer");
        QTest::newRow("numbers, not text: 1.10 against 1.9") << ten << QList<qint64>{1, 9} << Rejection::none;
        const QByteArray none = sign(buildPe(PeShape::pe32().with([](PeShape& s) { s.version.reset(); })), "signer");
        // Nothing is required here, yet a file whose version cannot be read is still refused.
        QTest::newRow("no version resource") << none << QList<qint64>{} << Rejection::noVersionResource;
    }

    void versions()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<qint64>, required);
        QFETCH(Rejection, expected);
        QVERIFY(!file.isEmpty());
        QCOMPARE(name(check(file, "Tovanel", std::time(nullptr), std::nullopt, required)), name(expected));
    }

    // The resource tree is read as warily as the headers: one way to each field, inside the
    // file and inside its section, and no version where two could be meant.
    void versionResources_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");  // empty: none read
        // These images stay unsigned, since productVersion() is called directly and does not ask
        // for a signature. The offsets used below: a directory has its count of named entries at
        // +12, of numbered ones at +14 and its first entry at +16, an identifier followed by an
        // offset. The last directory is at 0x30 and the data entry, which starts with the address
        // of the version data, at 0x48.
        const auto changed = [](std::function<void(char*)> change) {
            return buildPe(PeShape::pe32().with([&](PeShape& s) { s.changeResource = change; }));
        };
        constexpr int info = SignedInstallers::resourceDirectorySize;
        QTest::newRow("PE32") << buildPe(PeShape::pe32()) << "1.2.3.0";
        QTest::newRow("PE32+") << buildPe(PeShape::pe32Plus()) << "1.2.3.0";
        QTest::newRow("largest numbers") << buildPe(PeShape::pe32().with([](PeShape& s) {
            s.version = QList<quint16>{65535, 65535, 65535, 65535};
        })) << "65535.65535.65535.65535";
        QTest::newRow("no resource section") << buildPe(PeShape::pe32().with([](PeShape& s) { s.version.reset(); })) << "";
        QTest::newRow("directory larger than its section")
            << buildPe(PeShape::pe32().with([](PeShape& s) { s.resourceDirectorySize = sectionSize + 8; })) << "";
        // 200 entries of 8 bytes after the 16-byte header would need 1616 bytes, more than the
        // section's 512.
        QTest::newRow("entry count past the directory") << changed([](char* r) { qToLittleEndian<quint16>(200, r + 14); }) << "";
        // The high bit marks a subdirectory and the other bits give its offset from the start of
        // the tree, here 0x50.
        QTest::newRow("subdirectory past the directory") << changed([](char* r) { qToLittleEndian<quint32>(0x80000050, r + 20); }) << "";
        // Version resources have type 16, so with type 3 in its place the tree holds no version.
        QTest::newRow("no version among the types") << changed([](char* r) { qToLittleEndian<quint32>(3, r + 16); }) << "";
        // Moves the single entry from the numbered to the named count; its first field is then to
        // be read as the position of a name, not as a type.
        QTest::newRow("version type given by name") << changed([](char* r) {
            qToLittleEndian<quint16>(1, r + 12);
            qToLittleEndian<quint16>(0, r + 14);
        }) << "";
        QTest::newRow("two languages") << changed([](char* r) { qToLittleEndian<quint16>(2, r + 0x30 + 14); }) << "";
        // The same offset, 0x48, as the data entry, but with the subdirectory bit set at the level
        // where only data may follow.
        QTest::newRow("language leads to a subdirectory")
            << changed([](char* r) { qToLittleEndian<quint32>(0x80000048, r + 0x30 + 20); }) << "";
        QTest::newRow("data outside every section") << changed([](char* r) { qToLittleEndian<quint32>(0x9000, r + 0x48); }) << "";
        // Leaves 40 bytes to the end of the section, fewer than the 92 the version block takes: 40
        // for its header and key, 52 for the fixed part.
        QTest::newRow("data running past its section")
            << changed([](char* r) { qToLittleEndian<quint32>(resourceAddress + sectionSize - 40, r + 0x48); }) << "";
        // One more than the block's 92 bytes.
        QTest::newRow("length past the data") << changed([](char* r) { qToLittleEndian<quint16>(93, r + info); }) << "";
        // The fixed part is 52 bytes long, so a value of 48 cannot hold it.
        QTest::newRow("value not a VS_FIXEDFILEINFO") << changed([](char* r) { qToLittleEndian<quint16>(48, r + info + 2); }) << "";
        QTest::newRow("another key") << changed([](char* r) { r[info + 6] = 'W'; }) << "";
        QTest::newRow("wrong signature") << changed([](char* r) { r[info + 40] ^= 1; }) << "";
    }

    void versionResources()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        const auto version =
            authenticode::productVersion(std::span(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())));
        // Stays empty when no version is returned, which is how the table writes "none read".
        QString read;
        if (version)
            read = QStringLiteral("%1.%2.%3.%4").arg((*version)[0]).arg((*version)[1]).arg((*version)[2]).arg((*version)[3]);
        QCOMPARE(read, expected);
    }

    // Every prefix of a signed file is turned down, whichever part it cuts.
    void truncatedFiles()
    {
        for (const QByteArray& pe : {_pe32, _pe64}) {
            // Length 0 is included and the full length is not, as the whole file is valid. The
            // reason for the refusal depends on where the cut falls, so only acceptance counts as
            // a failure.
            for (qsizetype length = 0; length < pe.size(); ++length) {
                const Rejection rejection = check(pe.left(length));
                if (rejection == Rejection::none)
                    QFAIL(qPrintable(QStringLiteral("accepted the first %1 bytes").arg(length)));
            }
        }
    }

    // The image hash covers every byte before the signature but the CheckSum.
    void everyImageByteCounts()
    {
        const int table = int(u32(_pe64, securityEntry(_pe64)));
        for (int offset = 0; offset < table; ++offset) {
            // The CheckSum is outside the Authenticode hash. The security entry is outside it too
            // but is not skipped: a changed table offset or size has to be refused as well.
            if (offset >= checksumField && offset < checksumField + 4)
                continue;
            if (check(flipped(_pe64, offset)) == Rejection::none)
                QFAIL(qPrintable(QStringLiteral("accepted a change at offset %1").arg(offset)));
        }
    }

    void verifyReadsTheFileOffTheCallingThread()
    {
        AuthenticodeVerifier verifier(path("root.pem"), false);
        const QString valid = writeFile("valid.exe", _pe64);
        // One string for either outcome, so a wrong verdict shows its reason in the failed
        // comparison.
        const auto refusal = [](const SignatureVerdict& verdict) { return verdict.isTrusted ? QStringLiteral("trusted") : verdict.refusal; };
        QCOMPARE(refusal(awaitTask(verifier.verify(opened(valid), expected()))), "trusted");
        QCOMPARE(refusal(awaitTask(verifier.verify(opened(valid), expected("Tovanel Inc.")))), "publisher mismatch");
        QCOMPARE(refusal(awaitTask(verifier.verify(opened(valid), expected("Tovanel", {"inc"})))), "signer key not pinned");
        ExpectedInstaller newer = expected();
        newer.minimumVersion = {1, 3};
        QCOMPARE(refusal(awaitTask(verifier.verify(opened(valid), newer))), "older than the required version");
        QCOMPARE(refusal(awaitTask(verifier.verify(opened(writeFile("changed.exe", flipped(_pe64, headersSize))), expected()))),
                 "image hash mismatch");
        // A missing file fails on opening and never reaches the verifier, while the empty file
        // below opens normally and is refused for its contents.
        QVERIFY_THROWS_EXCEPTION(Failure, OpenedProgram::open(path("missing.exe")));
        QCOMPARE(refusal(awaitTask(verifier.verify(opened(writeFile("empty.exe", {})), expected()))), "malformed PE image");

        // The verifier takes its clock as a function, so this one lives 60 days ahead. The signer
        // has expired by then and the file has no timestamp.
        AuthenticodeVerifier later(path("root.pem"), false, [] { return std::time(nullptr) + 60 * day; });
        QCOMPARE(refusal(awaitTask(later.verify(opened(valid), expected()))), "certificate chain not trusted");
    }

    // The system is asked only about what our own check passes, and its refusal stands.
    void theSystemsRefusalStandsOverOurPass()
    {
        // The lambda keeps a reference to this list, so it is declared before the verifier and
        // outlives it. It is compared only after both tasks have been awaited.
        QStringList asked;
        const auto refusingSystem = [&asked](const OpenedProgram& file) {
            asked << QFileInfo(file.path()).fileName();
            return SystemCodeTrust{false, QStringLiteral("revoked")};
        };
        AuthenticodeVerifier verifier(path("root.pem"), false, {}, refusingSystem);
        const SignatureVerdict valid = awaitTask(verifier.verify(opened(writeFile("valid.exe", _pe64)), expected()));
        QVERIFY(!valid.isTrusted);
        QCOMPARE(valid.refusal, "revoked");
        QCOMPARE(awaitTask(verifier.verify(opened(writeFile("changed.exe", flipped(_pe64, headersSize))), expected())).refusal,
                 "image hash mismatch");
        // changed.exe is missing from the list because it fails the image hash first; that both
        // verdicts carry the right refusal would not show this by itself.
        QCOMPARE(asked, QStringList{"valid.exe"});
    }

    // The program's verifier, as the updater makes it, trusts the system bundle plus the
    // configured CA file, and nothing it cannot read.
    void theProgramsVerifierTrustsTheConfiguredCaFile()
    {
        // Makes a new verifier for each step, after the variable has been set, so that no step
        // works with a trust store from the one before.
        const auto programsVerifier = [] { return UpdaterFacilities::platform().codeSignature(); };
        const QString valid = writeFile("valid.exe", _pe32);
        qputenv("TOVANEL_TRUST_STORE_CA_FILE", QByteArray());
        QVERIFY(!awaitTask(programsVerifier()->verify(opened(valid), expected())).isTrusted);
        qputenv("TOVANEL_TRUST_STORE_CA_FILE", QFile::encodeName(path("root.pem")));
        QVERIFY(awaitTask(programsVerifier()->verify(opened(valid), expected())).isTrusted);

        qputenv("TOVANEL_TRUST_STORE_CA_FILE", QFile::encodeName(path("missing.pem")));
        // Must be registered before the warning is issued. QtTest also fails the test if the
        // message does not appear, so this checks the wording and that the failure is reported.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("Installer signatures cannot be checked: the trust store does not load from " + path("missing.pem")));
        QVERIFY(!awaitTask(programsVerifier()->verify(opened(valid), expected())).isTrusted);
        // The variable belongs to the whole process and would otherwise outlast this test.
        qunsetenv("TOVANEL_TRUST_STORE_CA_FILE");
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after the class, as done below.
TOVANEL_TEST_MAIN(TestAuthenticode)
#include "test_authenticode.moc"
