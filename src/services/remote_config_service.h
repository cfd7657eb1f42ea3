#pragma once

#include "services/service_account_client.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// What the remote version document says for the running environment.
struct ConfigData {
    QString requiredVersion;  // lowest version allowed to run
    QString downloadPath;     // absolute address of the installer
};

// Reads the remote version document from Firebase Remote Config once at start-up, authorised
// as a service account. One instance for the process; tests make their own.
class RemoteConfigService {
public:
    static std::shared_ptr<RemoteConfigService> instance();

    explicit RemoteConfigService(ServiceAccountClient::Clock clock = {});

    // Reads the credentials and obtains the first access token. Passes every failure on.
    QCoro::Task<> initialize();

    // Fetches the document and stores its values; gives the running environment's member, or
    // nothing on any failure, which is neither shown nor logged. Never fails.
    QCoro::Task<std::optional<QJsonObject>> getValue();

    // Fails while no document has been loaded.
    const ConfigData& configData() const;

private:
    QCoro::Task<QJsonObject> _fetchEnvironmentMember();

    ServiceAccountClient::Clock _clock;
    std::shared_ptr<ServiceAccountClient> _client;
    std::optional<ConfigData> _configData;
};
