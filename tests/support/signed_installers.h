#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Test installers made at run time: a small PE image, signed with osslsigncode by code-signing
// certificates that openssl issues from a test CA (trusted through caFile()) or from a CA
// nobody trusts. Keys live only in the temporary folder.
class SignedInstallers {
public:
    explicit SignedInstallers(const QString& publisher);

    bool isValid() const { return _isValid; }
    QString caFile() const { return path(QStringLiteral("root.pem")); }

    QString valid() const { return path(QStringLiteral("valid.exe")); }
    QString unsignedImage() const { return path(QStringLiteral("unsigned.exe")); }
    QString byteChanged() const { return path(QStringLiteral("byte-changed.exe")); }
    QString otherPublisher() const { return path(QStringLiteral("other-publisher.exe")); }
    QString untrustedCa() const { return path(QStringLiteral("untrusted-ca.exe")); }

    QString path(const QString& name) const { return _dir.filePath(name); }

    // A small PE32 image with two sections, enough for osslsigncode and our verifier.
    static QByteArray buildPe();

private:
    bool _makeCertificate(const QString& name, const QString& subject, const QString& issuer, const QString& profile) const;
    bool _sign(const QString& signer, const QString& in, const QString& out) const;
    bool _write(const QString& name, const QByteArray& bytes) const;

    QTemporaryDir _dir;
    bool _isValid = false;
};
