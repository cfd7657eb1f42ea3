#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Test installers made at run time: a small PE image with a version resource, signed with
// osslsigncode by code-signing certificates that openssl issues from a test CA (trusted
// through caFile()) or from a CA nobody trusts. Keys live only in the temporary folder.
class SignedInstallers {
public:
    // Every installer is of `version` but older(), which is one below it.
    explicit SignedInstallers(const QString& publisher, const QList<quint16>& version = {2, 0, 0, 0});

    bool isValid() const { return _isValid; }
    QString caFile() const { return path(QStringLiteral("root.pem")); }
    // The pin of the signer's key, as INSTALLER_KEY_PINS lists it.
    QByteArray signerPin() const { return _signerPin; }

    QString valid() const { return path(QStringLiteral("valid.exe")); }
    QString unsignedImage() const { return path(QStringLiteral("unsigned.exe")); }
    QString byteChanged() const { return path(QStringLiteral("byte-changed.exe")); }
    QString otherPublisher() const { return path(QStringLiteral("other-publisher.exe")); }
    QString untrustedCa() const { return path(QStringLiteral("untrusted-ca.exe")); }
    // The publisher's name and a trusted chain, but a key of someone else's.
    QString lookAlike() const { return path(QStringLiteral("look-alike.exe")); }
    QString older() const { return path(QStringLiteral("older.exe")); }
    // Signed as valid() is, but for a processor no PC here has (32-bit ARM): no system starts it.
    QString forAnotherMachine() const { return path(QStringLiteral("another-machine.exe")); }

    QString path(const QString& name) const { return _dir.filePath(name); }

    // A small PE32 image with two sections and a third holding the version resource; for x86
    // (whose code only returns) unless another machine type is given.
    static constexpr quint16 x86Machine = 0x14C, armMachine = 0x1C4;
    static QByteArray buildPe(const QList<quint16>& version, quint16 machine = x86Machine);

    // The pin of the key in the certificate file `certificate`, made by openssl as a
    // publisher would make theirs: SHA-256 over the DER SubjectPublicKeyInfo, base64. Empty
    // when openssl fails. Its steps' files go to `workFolder`, beside the certificate when empty.
    static QByteArray pinOf(const QString& certificate, const QString& workFolder = {});

    // A resource section at `address` holding one version resource (RT_VERSION, id 1, Korean)
    // whose product version is `version`, and how many bytes its directory takes.
    static QByteArray versionResource(quint32 address, const QList<quint16>& version);
    static constexpr int resourceDirectorySize = 0x58;

private:
    bool _makeCertificate(const QString& name, const QString& subject, const QString& issuer, const QString& profile) const;
    bool _sign(const QString& signer, const QString& in, const QString& out) const;
    bool _write(const QString& name, const QByteArray& bytes) const;

    QTemporaryDir _dir;
    QByteArray _signerPin;
    bool _isValid = false;
};
