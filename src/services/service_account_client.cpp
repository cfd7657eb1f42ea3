#include "services/service_account_client.h"

#include "core/failure.h"
#include "core/json_reader.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {

using ReplyPointer = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>;

// co_await resumes inside the reply's finished(); deleting it there would crash Qt.
ReplyPointer ownReply(QNetworkReply* reply)
{
    return ReplyPointer(reply, [](QNetworkReply* r) { r->deleteLater(); });
}

// A reply without an HTTP status is a transport failure and throws; a 404 or 500 is returned for
// the caller to judge.
QCoro::Task<HttpAnswer> finish(ReplyPointer reply)
{
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw Failure(QStringLiteral("no answer from %1: %2").arg(reply->url().host(), reply->errorString()));
    co_return HttpAnswer{status.toInt(), reply->readAll()};
}

}  // namespace

ServiceAccountClient::ServiceAccountClient(ServiceAccountCredentials credentials, QString scope, Clock clock)
    : _credentials(std::move(credentials)),
      _scope(std::move(scope)),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      _manager(new QNetworkAccessManager)
{
}

ServiceAccountClient::~ServiceAccountClient()
{
    // Replies are children of the manager, and the last owner may be a coroutine resumed from a
    // reply's signal, so the deletion waits for the event loop.
    _manager->deleteLater();
}

QCoro::Task<> ServiceAccountClient::obtainToken()
{
    // The manager must outlive the reply even if the owner lets go meanwhile.
    const auto self = shared_from_this();
    const QDateTime now = _clock();
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"));
    form.addQueryItem(QStringLiteral("assertion"), QString::fromLatin1(_credentials.signedAssertion(_scope, now)));
    QNetworkRequest request{QUrl(_credentials.tokenUri())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = form.toString(QUrl::FullyEncoded).toLatin1();
    const HttpAnswer answer = co_await finish(ownReply(_manager->post(request, body)));
    // The answer's text is not quoted: it may carry the token.
    if (answer.status != 200)
        throw Failure(QStringLiteral("the token endpoint answered with status %1").arg(answer.status));
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    const QJsonObject token = json::requireObject(document.isObject() ? QJsonValue(document.object()) : QJsonValue(),
                                                  QStringLiteral("the token answer"));
    const QString accessToken = json::readText(token, QStringLiteral("access_token"));
    const qint64 expiresIn = json::readInt64(token, QStringLiteral("expires_in"));
    if (accessToken.isEmpty() || expiresIn <= 0)
        throw Failure(QStringLiteral("the token endpoint gave no usable token"));
    _accessToken = accessToken.toUtf8();
    _expiresAt = now.addSecs(expiresIn);
}

QCoro::Task<HttpAnswer> ServiceAccountClient::get(QUrl url)
{
    const auto self = shared_from_this();
    // With an expiry of 13:00:00 and a margin of 300 s, a call at or after 12:55:00 renews first.
    if (_accessToken.isEmpty() || _clock().addSecs(renewalMargin.count()) >= _expiresAt)
        co_await obtainToken();
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + _accessToken);
    co_return co_await finish(ownReply(_manager->get(request)));
}
