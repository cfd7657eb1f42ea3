#include "services/remote_config_service.h"

#include "core/failure.h"
#include "core/json_reader.h"
#include "services/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>

namespace {

const QString parameterKey = QStringLiteral("realtorDesktopAppVersions");

// Gives the member name looked up in the document; an environment other than `dev` reads `prod`.
QString environmentName(Environment environment)
{
    return environment == Environment::dev ? QStringLiteral("dev") : QStringLiteral("prod");
}

QJsonObject decodeObject(const QByteArray& text, const QString& what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Failure(QStringLiteral("%1 is not a JSON object").arg(what));
    return document.object();
}

}  // namespace

std::shared_ptr<RemoteConfigService> RemoteConfigService::instance()
{
    static const auto service = std::make_shared<RemoteConfigService>();
    return service;
}

RemoteConfigService::RemoteConfigService(ServiceAccountClient::Clock clock) : _clock(std::move(clock)) {}

QCoro::Task<> RemoteConfigService::initialize()
{
    QString credentialsFile = Config::credentialsFile();
    if (credentialsFile.isEmpty())
        credentialsFile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("credentials.json"));
    auto credentials = ServiceAccountCredentials::load(credentialsFile);
    auto client = std::make_shared<ServiceAccountClient>(std::move(credentials), Config::remoteConfigScope(), _clock);
    co_await client->obtainToken();
    // Set only once a token was obtained, so a failed `initialize()` leaves `_client` as it was.
    _client = std::move(client);
}

QCoro::Task<std::optional<QJsonObject>> RemoteConfigService::getValue()
{
    try {
        co_return co_await _fetchEnvironmentMember();
    } catch (...) {
        // The reason only names the failure; without a document the program starts as usual.
        co_return std::nullopt;
    }
}

QCoro::Task<QJsonObject> RemoteConfigService::_fetchEnvironmentMember()
{
    if (!_client)
        throw Failure(QStringLiteral("RemoteConfigService is not initialised"));
    const QUrl url(Config::remoteConfigBaseUrl() + QStringLiteral("v1/projects/") + Config::remoteConfigProjectNumber()
                   + QStringLiteral("/remoteConfig"));
    const auto client = _client;
    const HttpAnswer answer = co_await client->get(url);
    if (answer.status != 200)
        throw Failure(QStringLiteral("Failed to fetch remote config"));

    const QJsonObject parameters = json::readObject(decodeObject(answer.body, QStringLiteral("the template")), QStringLiteral("parameters"));
    if (!parameters.contains(parameterKey))
        throw Failure(QStringLiteral("Key %1 not found in Remote Config").arg(parameterKey));
    const QJsonObject defaultValue = json::readObject(json::readObject(parameters, parameterKey), QStringLiteral("defaultValue"));
    const QJsonObject environments = decodeObject(json::readText(defaultValue, QStringLiteral("value")).toUtf8(), QStringLiteral("\"value\""));

    const QString environment = environmentName(Config::environment());
    if (!environments.contains(environment))
        throw Failure(QStringLiteral("env.name %1 not found in Remote Config").arg(environment));
    const QJsonObject member = json::readObject(environments, environment);
    ConfigData data{json::readText(member, QStringLiteral("requiredVersion")), json::readText(member, QStringLiteral("downloadPath"))};
    _configData = std::move(data);
    co_return member;
}

const ConfigData& RemoteConfigService::configData() const
{
    if (!_configData)
        throw Failure(QStringLiteral("the remote version document has not been loaded"));
    return *_configData;
}
