#include "services/service_account_credentials.h"

#include "core/failure.h"
#include "core/json_reader.h"
#include "core/ordered_json.h"

#include <QFile>
#include <QJsonDocument>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

constexpr qint64 assertionLifetimeSeconds = 3600;

// JWT parts use the URL alphabet without padding: the single byte `M` becomes `TQ`, not `TQ==`.
QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An encrypted key must fail, not stop the program to ask for a passphrase on a terminal.
int refusePassphrase(char*, int, int, void*)
{
    return 0;
}

std::shared_ptr<EVP_PKEY> parsePrivateKey(const QString& pem)
{
    // The BIO reads this buffer in place without copying it, so `bytes` has to outlive `bio`.
    const QByteArray bytes = pem.toUtf8();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())), &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &refusePassphrase, nullptr) : nullptr;
    // OpenSSL's queued reasons may quote parts of the input; they go nowhere.
    ERR_clear_error();
    if (!key)
        throw Failure(QStringLiteral("the service account's \"private_key\" is not a PEM private key"));
    // Owned before the type check, so the throw for a non-RSA key still frees it.
    std::shared_ptr<EVP_PKEY> owned(key, &EVP_PKEY_free);
    if (!EVP_PKEY_is_a(key, "RSA"))
        throw Failure(QStringLiteral("the service account's \"private_key\" is not an RSA key"));
    return owned;
}

QByteArray signSha256WithRsa(EVP_PKEY* key, const QByteArray& data)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
               != 1) {
        ERR_clear_error();
        throw Failure(QStringLiteral("the token request could not be signed"));
    }
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
        != 1) {
        ERR_clear_error();
        throw Failure(QStringLiteral("the token request could not be signed"));
    }
    signature.truncate(qsizetype(length));
    return signature;
}

}  // namespace

ServiceAccountCredentials ServiceAccountCredentials::load(const QString& filePath)
{
    QFile file(filePath);
    if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("the service-account credentials file \"%1\" cannot be read").arg(filePath));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Failure(QStringLiteral("the service-account credentials file \"%1\" is not a JSON object").arg(filePath));
    return fromJson(document.object());
}

ServiceAccountCredentials ServiceAccountCredentials::fromJson(const QJsonObject& object)
{
    if (object.value(QStringLiteral("type")) != QLatin1String("service_account"))
        throw Failure(QStringLiteral("the credentials are not of type \"service_account\""));
    ServiceAccountCredentials credentials;
    credentials._clientId = json::readText(object, QStringLiteral("client_id"));
    credentials._clientEmail = json::readText(object, QStringLiteral("client_email"));
    credentials._privateKey = parsePrivateKey(json::readText(object, QStringLiteral("private_key")));
    const QJsonValue tokenUri = object.value(QStringLiteral("token_uri"));
    // A missing, non-text or empty `token_uri` falls back to the default. The result is both the
    // address posted to and the `aud` claim.
    credentials._tokenUri = tokenUri.isString() && !tokenUri.toString().isEmpty() ? tokenUri.toString() : defaultTokenUri;
    return credentials;
}

QByteArray ServiceAccountCredentials::signedAssertion(const QString& scope, const QDateTime& issuedAt) const
{
    const qint64 iat = issuedAt.toSecsSinceEpoch();
    const QByteArray header =
        OrderedJsonObject{{QStringLiteral("alg"), QStringLiteral("RS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}}.toText();
    const QByteArray claims =
        OrderedJsonObject{
            {QStringLiteral("iss"), _clientEmail},
            {QStringLiteral("scope"), scope},
            {QStringLiteral("aud"), _tokenUri},
            {QStringLiteral("iat"), iat},
            {QStringLiteral("exp"), iat + assertionLifetimeSeconds},
        }
            .toText();
    const QByteArray signingInput = base64Url(header) + '.' + base64Url(claims);
    return signingInput + '.' + base64Url(signSha256WithRsa(_privateKey.get(), signingInput));
}
