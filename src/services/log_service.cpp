/*
 * Builds a usage event with its timestamp and posts it to the logging endpoint through the shared
 * network client.
 */
#include "services/log_service.h"

#include <chrono>

OrderedJsonObject LogRequest::toJson() const
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("behavedAt"), behavedAt}, {QStringLiteral("version"), version}};
}

QString LogRequest::formatBehavedAt(qint64 microsecondsSinceEpoch)
{
    const std::chrono::microseconds since(microsecondsSinceEpoch);
    // Floor, not a truncating cast, keeps the remainder within 0 to 999 before 1970 too: -1
    // microsecond becomes -1 ms and 999.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(since);
    const qint64 extraMicroseconds = (since - milliseconds).count();
    // The PC's local time; the one-argument form means it on Qt 6.4 as on 6.8, where the
    // overload that names a time spec is deprecated.
    QString text = QDateTime::fromMSecsSinceEpoch(milliseconds.count()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits, because 7 must read as "007" after the milliseconds; a bare "7"
    // would mean 700 microseconds.
    if (extraMicroseconds != 0)
        text += QStringLiteral("%1").arg(extraMicroseconds, 3, 10, QLatin1Char('0'));
    return text;
}

QString LogRequest::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return formatBehavedAt(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

LogService::LogService(std::shared_ptr<NetworkClient> client, QString baseUrl) : _client(std::move(client)), _baseUrl(std::move(baseUrl)) {}

QCoro::Task<> LogService::log(std::optional<QString> accessToken, LogRequest request)
{
    const auto client = _client;
    // The authorization rule stays at its default, storedToken, so a token in the store replaces
    // the one passed here, which goes out unchanged only when none is stored.
    HttpRequest httpRequest{"POST", _baseUrl,        QStringLiteral("api/v1/logging"), {{"Authorization", std::move(accessToken)}},
                            {},     request.toJson()};
    co_await client->send(std::move(httpRequest));
}
