#pragma once

#include "core/failure.h"
#include "core/ordered_json.h"
#include "platform/key_value_store.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// Which token a request presents, as its endpoint says: never read off the URL's text, so
// a host or path that happens to spell "check" changes nothing.
enum class Authorization {
    // The token the operation was given, as "Bearer <token>" (check and refresh: they ask
    // about, or renew, a particular token).
    givenToken,
    // The token stored at the moment the request goes out, so one saved a moment ago is
    // already used; without one stored, the operation's own header stays as it was.
    storedToken,
};

// One request of a REST client, before the client's own rules are applied.
struct HttpRequest {
    QByteArray method;
    QString baseUrl;  // the REST client's base URL
    QString path;
    // A header given with an absent value is left out.
    QList<std::pair<QByteArray, std::optional<QString>>> headers;
    QList<std::pair<QString, QString>> queryParameters;
    std::optional<OrderedJsonObject> body;
    Authorization authorization = Authorization::storedToken;
};

struct HttpResponse {
    int status = 0;
    // Decoded as JSON for a JSON content type, otherwise the body as text.
    QJsonValue body;

    // What every REST operation needs: a JSON object, anything else fails.
    QJsonObject jsonObject() const;
};

// Transport failure: no HTTP answer at all.
class NetworkError : public Failure {
public:
    using Failure::Failure;
};

// An answer outside 200-299. It carries the status and the decoded body so a caller can
// read the backend's "code" from an error answer.
class HttpError : public Failure {
public:
    HttpError(int status, QJsonValue body);

    int status() const { return _status; }
    const QJsonValue& body() const { return _body; }

private:
    int _status;
    QJsonValue _body;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// HTTP client of the realtor backend: joins URLs, encodes JSON bodies, applies the
// authorisation rule to every request and accepts only 200-299. No retries.
class NetworkClient : public std::enable_shared_from_this<NetworkClient> {
public:
    // A half-open connection would otherwise leave a request (and the list behind it)
    // waiting for ever; silence this long ends the request as a NetworkError.
    static constexpr std::chrono::milliseconds defaultTransferTimeout = std::chrono::seconds(30);
    // No answer of the backend comes near this; a larger one fails instead of being read whole.
    static constexpr qint64 maxBodyBytes = 16 * 1024 * 1024;

    explicit NetworkClient(std::shared_ptr<KeyValueStore> store, QString baseUrl = {},
                           std::chrono::milliseconds transferTimeout = defaultTransferTimeout);
    ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request);

    // The URL a request goes to: base URLs combined, the path joined with its slashes
    // collapsed, the query appended, the result parsed and its path normalised.
    QUrl requestUrl(const HttpRequest& request) const;
    // The headers a request goes out with, the authorisation rule applied.
    HttpHeaders requestHeaders(const HttpRequest& request) const;

    static QString joinUrl(const QString& baseUrl, const QString& path);

private:
    QString _combineBaseUrls(const QString& restBaseUrl) const;
    void _intercept(Authorization authorization, HttpHeaders& headers) const;

    std::shared_ptr<KeyValueStore> _store;
    QString _baseUrl;
    std::chrono::milliseconds _transferTimeout;
    // Deleted later, never directly: the last owner may let go inside a reply's finished().
    QNetworkAccessManager* _manager;
};

// Every call makes a new client on the one per-user store; fails when the store cannot be
// opened.
QCoro::Task<std::shared_ptr<NetworkClient>> createNetworkClient(
    std::chrono::milliseconds transferTimeout = NetworkClient::defaultTransferTimeout);
