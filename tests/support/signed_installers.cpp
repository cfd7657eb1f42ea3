/*
 * Builds small Windows executables in memory and signs them with certificates made on the spot,
 * giving one properly signed installer and several variants that each differ from it in one
 * respect. The constructor does all the work in dependency order: configuration, root, signing
 * certificates, unsigned images, then signatures. Every step works on files in one temporary
 * folder through openssl and osslsigncode, and the first failure stops the chain and leaves the
 * object invalid. The images come from buildPe(), which appends the version resource as its last
 * section.
 */
#include "support/signed_installers.h"

#include "support/host_tools.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>

namespace {

// File offsets of the image's parts. The signature "PE\0\0" stands at 0x40, the COFF header
// follows 4 bytes later, and the optional header 20 bytes after that, at 0x58. With 224 bytes of
// optional header and three section headers of 40 the headers end at 0x1B0, which fits into 0x200.
constexpr int coffHeader = 0x44;
constexpr int optionalHeader = 0x58;
constexpr int headersSize = 0x200;
constexpr int sectionSize = 0x200;

// The "ca" and "codeSigning" sections are chosen by name through the `profile` argument of
// _makeCertificate(). The common name only satisfies openssl's config format, as -subj replaces
// it.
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
)";

}  // namespace

// `address` is the section's virtual address. The data entry needs it because it holds an image
// address, whereas the directories hold offsets from the start of the section.
QByteArray SignedInstallers::versionResource(quint32 address, const QList<quint16>& version)
{
    // The tree: type RT_VERSION (16) -> name 1 -> language 0x412 -> the data entry, one entry
    // at each level; then VS_VERSIONINFO with its VS_FIXEDFILEINFO and no children.
    QByteArray section(sectionSize, '\0');
    char* r = section.data();
    // Writes a directory of 24 bytes: a 16-byte header, whose last field counts the numbered
    // entries, and one entry of id and target.
    const auto directory = [r](int offset, quint32 id, quint32 target) {
        qToLittleEndian<quint16>(1, r + offset + 14);  // one numbered entry
        qToLittleEndian<quint32>(id, r + offset + 16);
        qToLittleEndian<quint32>(target, r + offset + 20);
    };
    // The high bit marks a target as another directory, so 0x80000018 leads to the one at 0x18.
    // The last target, 0x48, lacks the bit and is the data entry.
    directory(0x00, 16, 0x80000018);
    directory(0x18, 1, 0x80000030);
    directory(0x30, 0x412, 0x48);
    constexpr int info = resourceDirectorySize;
    // The first 40 bytes are three 16-bit fields (6), the key of 15 characters with its terminator
    // in UTF-16 (32) and 2 bytes of padding to a 4-byte boundary. The fixed information takes the
    // other 52.
    constexpr int infoSize = 40 + 52;
    qToLittleEndian<quint32>(address + info, r + 0x48);
    qToLittleEndian<quint32>(infoSize, r + 0x4C);

    qToLittleEndian<quint16>(infoSize, r + info);
    qToLittleEndian<quint16>(52, r + info + 2);
    // Neither the terminator nor the binary type at offset 4 is written, since the section starts
    // out filled with zeros.
    const QString key = QStringLiteral("VS_VERSION_INFO");
    for (int i = 0; i < key.size(); ++i)
        qToLittleEndian<quint16>(key[i].unicode(), r + info + 6 + 2 * i);
    char* fixed = r + info + 40;
    qToLittleEndian<quint32>(0xFEEF04BD, fixed);
    qToLittleEndian<quint32>(0x00010000, fixed + 4);
    const auto number = [&version](int i) { return quint32(i < version.size() ? version[i] : 0); };
    for (const int field : {8, 16}) {  // file version, product version
        qToLittleEndian<quint32>(number(0) << 16 | number(1), fixed + field);
        qToLittleEndian<quint32>(number(2) << 16 | number(3), fixed + field + 4);
    }
    qToLittleEndian<quint32>(0x40004, fixed + 32);  // VOS_NT_WINDOWS32
    qToLittleEndian<quint32>(1, fixed + 36);        // VFT_APP
    return section;
}

// Returns a 32-bit image of 0x800 bytes: the headers, then code, data and resources of 0x200 each.
// The content depends on the arguments alone, so equal arguments give equal bytes.
QByteArray SignedInstallers::buildPe(const QList<quint16>& version, quint16 machine)
{
    QByteArray pe(headersSize, '\0');
    char* p = pe.data();
    p[0] = 'M';
    p[1] = 'Z';
    qToLittleEndian<quint32>(0x40, p + 0x3C);
    memcpy(p + 0x40, "PE\0\0", 4);
    qToLittleEndian<quint16>(machine, p + coffHeader);
    // The section count must match the table below. 224 is the size of a PE32 optional header: 96
    // bytes of fields and 16 data directories of 8.
    qToLittleEndian<quint16>(3, p + coffHeader + 2);
    qToLittleEndian<quint16>(224, p + coffHeader + 16);
    qToLittleEndian<quint16>(0x102, p + coffHeader + 18);
    char* o = p + optionalHeader;
    qToLittleEndian<quint16>(0x10B, o);
    qToLittleEndian<quint32>(sectionSize, o + 4);
    qToLittleEndian<quint32>(2 * sectionSize, o + 8);
    qToLittleEndian<quint32>(0x1000, o + 16);
    qToLittleEndian<quint32>(0x1000, o + 20);
    qToLittleEndian<quint32>(0x400000, o + 28);
    qToLittleEndian<quint32>(0x1000, o + 32);
    qToLittleEndian<quint32>(0x200, o + 36);
    qToLittleEndian<quint16>(6, o + 40);
    qToLittleEndian<quint16>(6, o + 48);
    // The image size in memory is a multiple of the 0x1000 section alignment: the last section
    // starts at 0x3000 and takes up one such page.
    qToLittleEndian<quint32>(0x4000, o + 56);
    qToLittleEndian<quint32>(headersSize, o + 60);
    qToLittleEndian<quint16>(2, o + 68);
    qToLittleEndian<quint16>(0x8160, o + 70);
    // Stack reserve, stack commit, heap reserve and heap commit, in that order; the odd ones are
    // the commits.
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(i % 2 ? 0x1000 : 0x100000, o + 72 + i * 4);
    qToLittleEndian<quint32>(16, o + 92);
    // The resource directory.
    qToLittleEndian<quint32>(0x3000, o + 96 + 2 * 8);
    qToLittleEndian<quint32>(resourceDirectorySize, o + 96 + 2 * 8 + 4);
    struct Section {
        const char* name;
        quint32 address;
        quint32 flags;
    };
    // The .rsrc address has to equal the one in the resource directory entry above and the one
    // passed to versionResource() below.
    const Section sections[3] = {{".text", 0x1000, 0x60000020}, {".data", 0x2000, 0xC0000040}, {".rsrc", 0x3000, 0x40000040}};
    char* s = p + optionalHeader + 224;
    for (int i = 0; i < 3; ++i, s += 40) {
        memcpy(s, sections[i].name, strlen(sections[i].name));
        qToLittleEndian<quint32>(sectionSize, s + 8);
        qToLittleEndian<quint32>(sections[i].address, s + 12);
        qToLittleEndian<quint32>(sectionSize, s + 16);
        // File offsets 0x200, 0x400 and 0x600, which is why the sections must be appended in the
        // order of the table.
        qToLittleEndian<quint32>(headersSize + i * sectionSize, s + 20);
        qToLittleEndian<quint32>(sections[i].flags, s + 36);
    }
    QByteArray code(sectionSize, '\xCC');
    // The entry point is the start of this section, so the image begins with an x86 return
    // instruction; the rest is breakpoint filler.
    code[0] = '\xC3';
    QByteArray data(sectionSize, '\0');
    for (int i = 0; i < sectionSize; ++i)
        data[i] = char(i * 7);
    return pe.append(code).append(data).append(versionResource(0x3000, version));
}

// The pin is the Base64 SHA-256 of the certificate's public key in DER form, so another
// certificate for the same key has the same pin. The intermediate files go next to the certificate
// unless `workFolder` is given. Any failure gives an empty result.
QByteArray SignedInstallers::pinOf(const QString& certificate, const QString& workFolder)
{
    const QString base = workFolder.isEmpty() ? certificate : QDir(workFolder).filePath(QFileInfo(certificate).fileName());
    const QString publicKey = base + QStringLiteral(".pub");
    const QString subjectPublicKeyInfo = base + QStringLiteral(".spki");
    if (!host_tools::run(host_tools::openssl(), {"x509", "-in", certificate, "-pubkey", "-noout", "-out", publicKey})
        || !host_tools::run(host_tools::openssl(), {"pkey", "-pubin", "-in", publicKey, "-outform", "DER", "-out", subjectPublicKeyInfo}))
        return {};
    QFile der(subjectPublicKeyInfo);
    if (!der.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(der.readAll(), QCryptographicHash::Sha256).toBase64();
}

SignedInstallers::SignedInstallers(const QString& publisher, const QList<quint16>& version)
{
    QList<quint16> olderVersion = version;
    for (qsizetype i = olderVersion.size() - 1; i >= 0; --i) {
        if (olderVersion[i] > 0) {
            --olderVersion[i];
            break;
        }
    }
    // Each step uses files of earlier ones, so an issuer comes before what it signs and an image
    // before its signature. "strangerSigner" bears the same publisher name as "signer" but hangs
    // from another root, and "lookAlike" has that common name within a different full subject.
    _isValid =
        _dir.isValid() && _write(QStringLiteral("extensions.cnf"), extensions)
        && _makeCertificate(QStringLiteral("root"), QStringLiteral("Tovanel Test Root"), {}, QStringLiteral("ca"))
        && _makeCertificate(QStringLiteral("signer"), publisher, QStringLiteral("root"), QStringLiteral("codeSigning"))
        && _makeCertificate(QStringLiteral("other"), QStringLiteral("Other Publisher"), QStringLiteral("root"), QStringLiteral("codeSigning"))
        && _makeCertificate(QStringLiteral("lookAlike"), QStringLiteral("/O=Other Org/CN=") + publisher, QStringLiteral("root"),
                            QStringLiteral("codeSigning"))
        && _makeCertificate(QStringLiteral("stranger"), QStringLiteral("Stranger Root"), {}, QStringLiteral("ca"))
        && _makeCertificate(QStringLiteral("strangerSigner"), publisher, QStringLiteral("stranger"), QStringLiteral("codeSigning"))
        && _write(QStringLiteral("unsigned.exe"), buildPe(version)) && _write(QStringLiteral("unsigned-older.exe"), buildPe(olderVersion))
        && _sign(QStringLiteral("signer"), unsignedImage(), valid()) && _sign(QStringLiteral("other"), unsignedImage(), otherPublisher())
        && _sign(QStringLiteral("lookAlike"), unsignedImage(), lookAlike())
        && _sign(QStringLiteral("strangerSigner"), unsignedImage(), untrustedCa())
        && _sign(QStringLiteral("signer"), path(QStringLiteral("unsigned-older.exe")), older())
        && _write(QStringLiteral("unsigned-arm.exe"), buildPe(version, armMachine))
        && _sign(QStringLiteral("signer"), path(QStringLiteral("unsigned-arm.exe")), forAnotherMachine());
    if (!_isValid)
        return;
    _signerPin = pinOf(path(QStringLiteral("signer.pem")));
    // Offset 0x210 lies in the code section's filler, where 0xCC turns into 0xCD; the signature
    // itself is left as it was.
    QFile signedFile(valid());
    QByteArray bytes = signedFile.open(QIODevice::ReadOnly) ? signedFile.readAll() : QByteArray();
    // One byte inside the code section: the image hash no longer matches.
    bytes[headersSize + 0x10] = char(bytes[headersSize + 0x10] ^ 0x01);
    _isValid = !_signerPin.isEmpty() && _write(QStringLiteral("byte-changed.exe"), bytes);
}

// An empty `issuer` makes a self-signed root; otherwise the issuer's .pem and .key must already be
// in the folder.
bool SignedInstallers::_makeCertificate(const QString& name, const QString& subject, const QString& issuer, const QString& profile) const
{
    const QString config = path(QStringLiteral("extensions.cnf"));
    // -nodes leaves the key unencrypted, so no later step asks for a passphrase.
    const QStringList key{"-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key")};
    // A whole name when it starts with a slash, else the common name alone.
    const QString distinguishedName = subject.startsWith(QLatin1Char('/')) ? subject : "/CN=" + subject;
    if (issuer.isEmpty()) {
        return host_tools::run(host_tools::openssl(),
                               QStringList{"req", "-x509", "-config", config, "-extensions", profile} + key
                                   + QStringList{"-out", path(name + ".pem"), "-subj", distinguishedName, "-days", "30"});
    }
    // First a request, then the certificate signed by the issuer. The extensions are named in the
    // second command, as openssl x509 takes them from there and not from the request. The random
    // serial tells certificates of one issuer apart.
    return host_tools::run(host_tools::openssl(), QStringList{"req", "-new", "-config", config} + key
                                                      + QStringList{"-out", path(name + ".csr"), "-subj", distinguishedName})
           && host_tools::run(host_tools::openssl(),
                              {"x509", "-req", "-in", path(name + ".csr"), "-CA", path(issuer + ".pem"), "-CAkey", path(issuer + ".key"),
                               "-set_serial", QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)), "-days", "30", "-extfile",
                               config, "-extensions", profile, "-out", path(name + ".pem")});
}

// `signer` is a bare name resolved in the folder, while `in` and `out` are passed on as they are
// and need full paths.
bool SignedInstallers::_sign(const QString& signer, const QString& in, const QString& out) const
{
    return host_tools::run(host_tools::osslsigncode(),
                           {"sign", "-certs", path(signer + ".pem"), "-key", path(signer + ".key"), "-n", "Tovanel", "-in", in, "-out", out});
}

bool SignedInstallers::_write(const QString& name, const QByteArray& bytes) const
{
    QFile file(path(name));
    // A short write counts as a failure too, so a truncated file does not go on to be signed.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
