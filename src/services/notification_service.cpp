/*
 * Fetches the recent conversations and turns each row of the answer's "data" into a model, keeping
 * their order.
 */
#include "services/notification_service.h"

GetNotificationListResponse GetNotificationListResponse::fromJson(const QJsonObject& json)
{
    return {ApiResponse::fromJson(json, [](const QJsonObject& envelope) {
        QList<std::shared_ptr<NotificationModel>> rows;
        const QJsonArray data = json::readArray(envelope, QStringLiteral("data"));
        rows.reserve(data.size());
        for (const QJsonValue& row : data)
            rows.append(NotificationModel::fromJson(json::requireObject(row, QStringLiteral("a conversation"))));
        return rows;
    })};
}

NotificationService::NotificationService(std::shared_ptr<NetworkClient> client, QString baseUrl)
    : _client(std::move(client)), _baseUrl(std::move(baseUrl))
{
}

QCoro::Task<GetNotificationListResponse> NotificationService::getNotificationList()
{
    // The coroutine holds the client itself and touches no member after the wait, so the service
    // may be destroyed meanwhile.
    const auto client = _client;
    // No header is given: the default storedToken rule adds the token when the request goes out.
    HttpRequest request{"GET", _baseUrl, QStringLiteral("/api/v1/message/chat/notifications/recent"), {}, {}, {}};
    const HttpResponse response = co_await client->send(std::move(request));
    co_return GetNotificationListResponse::fromJson(response.jsonObject());
}
