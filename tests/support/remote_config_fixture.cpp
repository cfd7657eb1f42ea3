/*
 * Prepares keys, credentials files and peer expectations so that a Remote Config client can run
 * against the test peer. The constructor makes or copies a private key, derives its public half
 * and puts the peer's address into the process environment. expect() then tells the peer which key
 * and account to accept, and serveTemplate() what to deliver; both must come before a service
 * loads, as loadedService() does. Failures while making the keys are not thrown but show in
 * isValid().
 */
#include "support/remote_config_fixture.h"

#include "services/remote_config_service.h"
#include "support/await_task.h"
#include "support/host_tools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

bool run(const QStringList& arguments)
{
    return host_tools::run(host_tools::openssl(), arguments);
}

// A file that cannot be opened reads as empty text, which the constructor counts as a failure.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The private key of a service-account key file, as PEM in `pemFile`.
bool copyPrivateKey(const QString& keyFile, const QString& pemFile)
{
    QFile source(keyFile);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // Malformed JSON or a missing member both give an empty string here, and the check below then
    // fails before the target file is created.
    const QString privateKey = QJsonDocument::fromJson(source.readAll())[QStringLiteral("private_key")].toString();
    QFile target(pemFile);
    return !privateKey.isEmpty() && target.open(QIODevice::WriteOnly) && target.write(privateKey.toUtf8()) > 0;
}

}  // namespace

RemoteConfigFixture::RemoteConfigFixture(Peer& peer, const QString& ownKeyFile) : _peer(peer)
{
    const QString key = _dir.filePath(QStringLiteral("key.pem"));
    const QString publicKey = _dir.filePath(QStringLiteral("public.pem"));
    const bool hasKey = ownKeyFile.isEmpty() ? run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key})
                                             : copyPrivateKey(ownKeyFile, key);
    // The public key is derived from key.pem, so the order of the steps matters. The second,
    // unrelated key is generated even when the first one was copied from `ownKeyFile`.
    _isValid = _dir.isValid() && hasKey && run({"pkey", "-in", key, "-pubout", "-out", publicKey})
               && run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", _dir.filePath(QStringLiteral("other.pem"))});
    _otherPrivateKey = readText(_dir.filePath(QStringLiteral("other.pem")));
    _privateKey = readText(key);
    _publicKey = readText(publicKey);
    _isValid = _isValid && !_privateKey.isEmpty() && !_publicKey.isEmpty() && !_otherPrivateKey.isEmpty();
    // These variables belong to the whole test process and stay set after the fixture is gone,
    // until something overwrites them.
    qputenv("TOVANEL_REMOTE_CONFIG_BASE_URL", peer.baseUrl().toUtf8());
    qputenv("TOVANEL_REMOTE_CONFIG_PROJECT_NUMBER", projectNumber.toUtf8());
    qputenv("TOVANEL_REMOTE_CONFIG_SCOPE", scope.toUtf8());
    // A program with a key of its own is left to find it.
    if (ownKeyFile.isEmpty())
        useCredentials(writeCredentials());
    else
        qunsetenv("TOVANEL_CREDENTIALS_FILE");
}

void RemoteConfigFixture::expect(int expiresIn)
{
    // Email, scope and project number are the same constants that the credentials file and the
    // environment carry, so both sides agree.
    _peer.control("POST", QStringLiteral("google"),
                  {{"publicKey", _publicKey},
                   {"clientEmail", clientEmail},
                   {"scope", scope},
                   {"projectNumber", projectNumber},
                   {"expiresIn", expiresIn}});
}

QString RemoteConfigFixture::writeCredentials(const QJsonObject& overrides, const QStringList& without)
{
    QJsonObject credentials{
        {"type", "service_account"},
        {"project_id", "tovanel-test"},
        {"private_key_id", "0123456789abcdef"},
        {"private_key", _privateKey},
        {"client_email", clientEmail},
        {"client_id", "100000000000000000001"},
        {"token_uri", _peer.baseUrl() + QStringLiteral("token")},
    };
    // Overrides go in before the removals, so a key named in both ends up absent.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        credentials.insert(it.key(), it.value());
    for (const QString& key : without)
        credentials.remove(key);
    // The counter gives each call its own file: credentials-0.json, then credentials-1.json.
    // Without an own key file the constructor has already taken number 0.
    const QString path = _dir.filePath(QStringLiteral("credentials-%1.json").arg(_files++));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(credentials).toJson());
    return path;
}

void RemoteConfigFixture::useCredentials(const QString& file)
{
    qputenv("TOVANEL_CREDENTIALS_FILE", file.toUtf8());
}

QJsonObject RemoteConfigFixture::templateWith(const QJsonObject& environments)
{
    // The parameter's value is a string holding JSON, not a nested object: {"prod":{}} is stored
    // as the text "{\"prod\":{}}".
    const QString value = QString::fromUtf8(QJsonDocument(environments).toJson(QJsonDocument::Compact));
    return {
        {"conditions", QJsonArray{QJsonObject{{"name", "beta"}, {"expression", "app.id == 'x'"}}}},
        {"parameters",
         QJsonObject{
             {"realtorDesktopAppVersions", QJsonObject{{"defaultValue", QJsonObject{{"value", value}}}, {"valueType", "JSON"}}},
             {"otherParameter", QJsonObject{{"defaultValue", QJsonObject{{"value", "1"}}}}},
         }},
        {"version", QJsonObject{{"versionNumber", "7"}}},
    };
}

void RemoteConfigFixture::serveTemplate(const QJsonObject& remoteTemplate)
{
    _peer.control("POST", QStringLiteral("google/template"), {{"template", remoteTemplate}});
}

std::shared_ptr<RemoteConfigService> RemoteConfigFixture::loadedService(const QJsonObject& environments)
{
    // The peer has to know the key and hold the template before the service asks for them.
    // expect() is repeated on each call because a reset clears it.
    expect();
    serveTemplate(templateWith(environments));
    auto service = std::make_shared<RemoteConfigService>();
    awaitTask(service->initialize());
    awaitTask(service->getValue());
    return service;
}
