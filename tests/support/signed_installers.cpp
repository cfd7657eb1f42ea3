#include "support/signed_installers.h"

#include "support/host_tools.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <cstring>

namespace {

constexpr int coffHeader = 0x44;
constexpr int optionalHeader = 0x58;
constexpr int headersSize = 0x200;
constexpr int sectionSize = 0x200;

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

QByteArray SignedInstallers::buildPe()
{
    QByteArray pe(headersSize, '\0');
    char* p = pe.data();
    p[0] = 'M';
    p[1] = 'Z';
    qToLittleEndian<quint32>(0x40, p + 0x3C);
    memcpy(p + 0x40, "PE\0\0", 4);
    qToLittleEndian<quint16>(0x14C, p + coffHeader);
    qToLittleEndian<quint16>(2, p + coffHeader + 2);
    qToLittleEndian<quint16>(224, p + coffHeader + 16);
    qToLittleEndian<quint16>(0x102, p + coffHeader + 18);
    char* o = p + optionalHeader;
    qToLittleEndian<quint16>(0x10B, o);
    qToLittleEndian<quint32>(sectionSize, o + 4);
    qToLittleEndian<quint32>(sectionSize, o + 8);
    qToLittleEndian<quint32>(0x1000, o + 16);
    qToLittleEndian<quint32>(0x1000, o + 20);
    qToLittleEndian<quint32>(0x400000, o + 28);
    qToLittleEndian<quint32>(0x1000, o + 32);
    qToLittleEndian<quint32>(0x200, o + 36);
    qToLittleEndian<quint16>(6, o + 40);
    qToLittleEndian<quint16>(6, o + 48);
    qToLittleEndian<quint32>(0x3000, o + 56);
    qToLittleEndian<quint32>(headersSize, o + 60);
    qToLittleEndian<quint16>(2, o + 68);
    qToLittleEndian<quint16>(0x8160, o + 70);
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(i % 2 ? 0x1000 : 0x100000, o + 72 + i * 4);
    qToLittleEndian<quint32>(16, o + 92);
    struct Section {
        const char* name;
        quint32 address;
        quint32 flags;
    };
    const Section sections[2] = {{".text", 0x1000, 0x60000020}, {".data", 0x2000, 0xC0000040}};
    char* s = p + optionalHeader + 224;
    for (int i = 0; i < 2; ++i, s += 40) {
        memcpy(s, sections[i].name, strlen(sections[i].name));
        qToLittleEndian<quint32>(sectionSize, s + 8);
        qToLittleEndian<quint32>(sections[i].address, s + 12);
        qToLittleEndian<quint32>(sectionSize, s + 16);
        qToLittleEndian<quint32>(headersSize + i * sectionSize, s + 20);
        qToLittleEndian<quint32>(sections[i].flags, s + 36);
    }
    QByteArray code(sectionSize, '\xCC');
    code[0] = '\xC3';
    QByteArray data(sectionSize, '\0');
    for (int i = 0; i < sectionSize; ++i)
        data[i] = char(i * 7);
    return pe.append(code).append(data);
}

SignedInstallers::SignedInstallers(const QString& publisher)
{
    _isValid = _dir.isValid() && _write(QStringLiteral("extensions.cnf"), extensions)
        && _makeCertificate(QStringLiteral("root"), QStringLiteral("Tovanel Test Root"), {}, QStringLiteral("ca"))
        && _makeCertificate(QStringLiteral("signer"), publisher, QStringLiteral("root"), QStringLiteral("codeSigning"))
        && _makeCertificate(QStringLiteral("other"), QStringLiteral("Other Publisher"), QStringLiteral("root"), QStringLiteral("codeSigning"))
        && _makeCertificate(QStringLiteral("stranger"), QStringLiteral("Stranger Root"), {}, QStringLiteral("ca"))
        && _makeCertificate(QStringLiteral("strangerSigner"), publisher, QStringLiteral("stranger"), QStringLiteral("codeSigning"))
        && _write(QStringLiteral("unsigned.exe"), buildPe())
        && _sign(QStringLiteral("signer"), unsignedImage(), valid())
        && _sign(QStringLiteral("other"), unsignedImage(), otherPublisher())
        && _sign(QStringLiteral("strangerSigner"), unsignedImage(), untrustedCa());
    if (!_isValid)
        return;
    QFile signedFile(valid());
    QByteArray bytes = signedFile.open(QIODevice::ReadOnly) ? signedFile.readAll() : QByteArray();
    // One byte inside the code section: the image hash no longer matches.
    bytes[headersSize + 0x10] = char(bytes[headersSize + 0x10] ^ 0x01);
    _isValid = _write(QStringLiteral("byte-changed.exe"), bytes);
}

bool SignedInstallers::_makeCertificate(const QString& name, const QString& subject, const QString& issuer, const QString& profile) const
{
    const QString config = path(QStringLiteral("extensions.cnf"));
    const QStringList key{"-newkey", "rsa:2048", "-nodes", "-keyout", path(name + ".key")};
    if (issuer.isEmpty()) {
        return host_tools::run(host_tools::openssl(), QStringList{"req", "-x509", "-config", config, "-extensions", profile} + key
                                   + QStringList{"-out", path(name + ".pem"), "-subj", "/CN=" + subject, "-days", "30"});
    }
    return host_tools::run(host_tools::openssl(), QStringList{"req", "-new", "-config", config} + key + QStringList{"-out", path(name + ".csr"), "-subj", "/CN=" + subject})
        && host_tools::run(host_tools::openssl(), {"x509", "-req", "-in", path(name + ".csr"), "-CA", path(issuer + ".pem"), "-CAkey", path(issuer + ".key"),
                            "-set_serial", QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)), "-days", "30", "-extfile",
                            config, "-extensions", profile, "-out", path(name + ".pem")});
}

bool SignedInstallers::_sign(const QString& signer, const QString& in, const QString& out) const
{
    return host_tools::run(host_tools::osslsigncode(), {"sign", "-certs", path(signer + ".pem"), "-key", path(signer + ".key"), "-n", "Tovanel", "-in", in, "-out", out});
}

bool SignedInstallers::_write(const QString& name, const QByteArray& bytes) const
{
    QFile file(path(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
