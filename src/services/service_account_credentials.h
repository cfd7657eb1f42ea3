#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// A Google service-account key file, read and checked. The private key is kept only as the
// parsed OpenSSL key, never as text, and no error text ever quotes it.
class ServiceAccountCredentials {
public:
    // Where Google issues tokens when the key file names no "token_uri".
    static inline const QString defaultTokenUri = QStringLiteral("https://oauth2.googleapis.com/token");

    // Reads the key file as UTF-8 JSON. Fails on an unreadable file, a "type" other than
    // "service_account", a missing or non-text "client_id", "client_email" or "private_key",
    // or a private key that is not an RSA key in PEM form.
    static ServiceAccountCredentials load(const QString& filePath);
    static ServiceAccountCredentials fromJson(const QJsonObject& object);

    const QString& clientId() const { return _clientId; }
    const QString& clientEmail() const { return _clientEmail; }
    const QString& tokenUri() const { return _tokenUri; }

    // The signed JWT of the bearer grant (RS256) asking for `scope`, issued at `issuedAt`
    // and valid for one hour, the longest Google accepts.
    QByteArray signedAssertion(const QString& scope, const QDateTime& issuedAt) const;

private:
    QString _clientId;
    QString _clientEmail;
    QString _tokenUri;
    std::shared_ptr<EVP_PKEY> _privateKey;
};
