#pragma once

#include "models/notification_model.h"
#include "services/api_response.h"
#include "services/network_client.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

// The recent-conversation answer; "code" is not tested, one bad row fails the whole list.
struct GetNotificationListResponse : ApiResponse<QList<std::shared_ptr<NotificationModel>>> {
    static GetNotificationListResponse fromJson(const QJsonObject& json);
};

// Recent customer conversations of the signed-in agent.
class NotificationService {
public:
    NotificationService(std::shared_ptr<NetworkClient> client, QString baseUrl);

    QCoro::Task<GetNotificationListResponse> getNotificationList();

private:
    std::shared_ptr<NetworkClient> _client;
    QString _baseUrl;
};
