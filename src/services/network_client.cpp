/*
 * Turns a request description into a Qt network call, and the reply into a decoded answer or an
 * exception. send() builds the URL and headers with the two public helpers, awaits the reply and
 * then judges it in a fixed order: too large, silent, no HTTP status, undecodable or bad status,
 * success. That order matters, because Qt reports several of these outcomes through the same error
 * codes.
 */
#include "services/network_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

std::optional<QByteArray> findHeader(const HttpHeaders& headers, QByteArrayView name)
{
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Replaces an entry whose name matches in any case, and takes over the new spelling, so
// "Authorization" set over "authorization" leaves one header, not two.
void setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value)
{
    for (auto& [headerName, headerValue] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0) {
            headerName = name;
            headerValue = value;
            return;
        }
    }
    headers.append({name, value});
}

bool isJsonContentType(const QByteArray& contentType)
{
    // Parameters are cut off first, so "application/json; charset=utf-8" matches; the suffix test
    // lets "application/problem+json" through.
    const QByteArray mimeType = contentType.split(';').first().trimmed().toLower();
    return mimeType == "application/json" || mimeType == "text/json" || mimeType.endsWith("+json");
}

// Broken JSON throws only when mustBeJson is set, which send() does for a success status. For an
// error status the body falls back to text, so that the parse failure does not hide the status the
// caller needs.
QJsonValue decodeBody(const QByteArray& bytes, const QByteArray& contentType, bool mustBeJson)
{
    if (isJsonContentType(contentType) && !bytes.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        // A QJsonDocument holds an array or an object at its top, so whatever is not an array is
        // taken as an object.
        if (error.error == QJsonParseError::NoError)
            return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        if (mustBeJson)
            throw Failure(QStringLiteral("the answer is not valid JSON: %1").arg(error.errorString()));
    }
    return QString::fromUtf8(bytes);
}

}  // namespace

QJsonObject HttpResponse::jsonObject() const
{
    if (!body.isObject())
        throw Failure(QStringLiteral("the answer (status %1) is not a JSON object").arg(status));
    return body.toObject();
}

HttpError::HttpError(int status, QJsonValue body)
    : Failure(QStringLiteral("the server answered with status %1").arg(status)), _status(status), _body(std::move(body))
{
}

NetworkClient::NetworkClient(std::shared_ptr<KeyValueStore> store, QString baseUrl, std::chrono::milliseconds transferTimeout)
    : _store(std::move(store)), _baseUrl(std::move(baseUrl)), _transferTimeout(transferTimeout), _manager(new QNetworkAccessManager)
{
    // Qt counts the time without a byte moving, so a long answer that keeps flowing is
    // never cut; only a silent one is.
    _manager->setTransferTimeout(static_cast<int>(_transferTimeout.count()));
}

NetworkClient::~NetworkClient()
{
    _manager->deleteLater();
}

QString NetworkClient::joinUrl(const QString& baseUrl, const QString& path)
{
    const QString joined = baseUrl + path;
    QStringList pieces = joined.split(QStringLiteral(":/"));
    if (pieces.size() != 2)
        return joined;
    pieces[1].replace(QStringLiteral("//"), QStringLiteral("/"));
    return pieces.join(QStringLiteral(":/"));
}

QString NetworkClient::_combineBaseUrls(const QString& restBaseUrl) const
{
    if (restBaseUrl.trimmed().isEmpty())
        return _baseUrl;
    const QUrl url(restBaseUrl);
    if (!url.isRelative())
        return url.adjusted(QUrl::NormalizePathSegments).toString();
    return QUrl(_baseUrl).resolved(url).toString();
}

QUrl NetworkClient::requestUrl(const HttpRequest& request) const
{
    // A path that is a full URL ignores both base URLs, and its slashes are not collapsed.
    const bool isAbsolutePath = request.path.startsWith(QLatin1String("http:")) || request.path.startsWith(QLatin1String("https:"));
    QString text = isAbsolutePath ? request.path : joinUrl(_combineBaseUrls(request.baseUrl), request.path);
    if (!request.queryParameters.isEmpty()) {
        QUrlQuery query;
        query.setQueryItems(request.queryParameters);
        // A path that already carries a query is extended with "&" instead of getting a second
        // "?".
        text += (text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query.toString(QUrl::FullyEncoded);
    }
    return QUrl(text).adjusted(QUrl::NormalizePathSegments);
}

HttpHeaders NetworkClient::requestHeaders(const HttpRequest& request) const
{
    HttpHeaders headers;
    for (const auto& [name, value] : request.headers) {
        if (value)
            setHeader(headers, name, value->toUtf8());
    }
    // JSON is only the default: a content type the caller gave, in any letter case, is kept.
    if (request.body && !findHeader(headers, "content-type"))
        setHeader(headers, "content-type", "application/json");
    // Runs after the caller's headers are in place, because it rewrites the Authorization header
    // among them and overrides their accept header.
    _intercept(request.authorization, headers);
    return headers;
}

void NetworkClient::_intercept(Authorization authorization, HttpHeaders& headers) const
{
    switch (authorization) {
    case Authorization::givenToken:
        // The caller passes the bare token, as the prefix is added here. Without such a header the
        // request goes out with no token, even if one is stored.
        if (const auto given = findHeader(headers, "Authorization"))
            setHeader(headers, "Authorization", "Bearer " + *given);
        break;
    case Authorization::storedToken:
        if (const auto stored = _store->getString(QStringLiteral("accessToken")))
            setHeader(headers, "Authorization", "Bearer " + stored->toUtf8());
        break;
    }
    setHeader(headers, "accept", "application/json");
}

QCoro::Task<HttpResponse> NetworkClient::send(HttpRequest request)
{
    // The manager must outlive its replies even when every REST client lets go meanwhile.
    const auto self = shared_from_this();
    const QUrl url = requestUrl(request);
    QNetworkRequest networkRequest(url);
    for (const auto& [name, value] : requestHeaders(request))
        networkRequest.setRawHeader(name, value);

    // The reply is released with deleteLater because this coroutine can resume inside the reply's
    // finished signal, where Qt forbids deleting it directly.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nullptr, [](QNetworkReply* r) { r->deleteLater(); });
    if (request.body) {
        const QByteArray body = request.body->toText();
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        reply.reset(_manager->sendCustomRequest(networkRequest, request.method, body));
    } else {
        reply.reset(_manager->sendCustomRequest(networkRequest, request.method));
    }
    // Stopped as soon as the answer says or shows it is too large, before it is all read.
    const auto isTooLarge = std::make_shared<bool>(false);
    QNetworkReply* const pending = reply.get();
    QObject::connect(pending, &QNetworkReply::downloadProgress, pending, [pending, isTooLarge](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so the received count catches answers that do
        // not announce their size. Exactly 16777216 bytes still pass.
        if (!*isTooLarge && (received > maxBodyBytes || total > maxBodyBytes)) {
            *isTooLarge = true;
            // The flag is set before this call, because abort() itself makes the reply finish and
            // the coroutine may go on from there.
            pending->abort();
        }
    });
    co_await reply.get();
    // Has to come before the cancellation test below: an abort by the size check also ends in
    // OperationCanceledError and would be reported as a time-out.
    if (*isTooLarge)
        throw Failure(QStringLiteral("the answer is larger than %1 MB").arg(maxBodyBytes / (1024 * 1024)));

    // Only the size check aborts a reply, so any other cancelled one is the transfer
    // time-out: a network failure, even when a status line had arrived before the silence.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw NetworkError(QStringLiteral("no answer within %1 ms").arg(_transferTimeout.count()));
    // The presence of a status decides, not the error code, because Qt also reports an answered
    // 404 as an error. A refused connection has no status and becomes a NetworkError.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(reply->errorString());
    HttpResponse response{status.toInt(), {}};
    const bool isSuccess = response.status >= 200 && response.status <= 299;
    // Decoded before the status is judged, so that an HttpError can carry the body.
    response.body = decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), isSuccess);
    if (!isSuccess)
        throw HttpError(response.status, response.body);
    co_return response;
}

QCoro::Task<std::shared_ptr<NetworkClient>> createNetworkClient(std::chrono::milliseconds transferTimeout)
{
    auto store = co_await KeyValueStore::open();
    // The client's own base URL is empty, so requests sent through it must bring an absolute base
    // URL or path.
    co_return std::make_shared<NetworkClient>(std::move(store), QString(), transferTimeout);
}
