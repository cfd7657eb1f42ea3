#pragma once

#include "services/service_account_credentials.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// OAuth 2.0 client of a Google service account (JWT bearer grant): obtains an access token for
// one scope, presents it as a bearer token on every request, and fetches a new one shortly
// before the current one expires. Tokens live in memory only.
class ServiceAccountClient : public std::enable_shared_from_this<ServiceAccountClient> {
public:
    using Clock = std::function<QDateTime()>;
    // A token is not presented in its last minutes: a request must not arrive after expiry.
    static constexpr std::chrono::seconds renewalMargin{300};

    ServiceAccountClient(ServiceAccountCredentials credentials, QString scope, Clock clock = {});
    ~ServiceAccountClient();
    ServiceAccountClient(const ServiceAccountClient&) = delete;
    ServiceAccountClient& operator=(const ServiceAccountClient&) = delete;

    // Fetches a new token now. Fails on a transport failure, a status other than 200, or an
    // answer without "access_token" and "expires_in".
    QCoro::Task<> obtainToken();

    // A GET with the bearer token, renewed first when due. Any HTTP status is an answer; only a
    // transport failure (or a failed renewal) fails.
    QCoro::Task<HttpAnswer> get(QUrl url);

private:
    ServiceAccountCredentials _credentials;
    QString _scope;
    Clock _clock;
    QNetworkAccessManager* _manager;
    QByteArray _accessToken;
    QDateTime _expiresAt;
};
