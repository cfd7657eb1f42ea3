#pragma once

#include "core/ordered_json.h"

#include <QJsonObject>
#include <QString>
#include <memory>

// The latest message of a conversation. contents and createdAt change in place when a new
// message of the conversation arrives; the rest is fixed at construction.
struct LastChatContentDto {
    qint64 id = 0;
    qint64 memberId = 0;
    QString memberName;
    qint64 managerId = 0;
    qint64 consultingId = 0;
    qint64 type = 0;
    qint64 state = 0;
    qint64 confirm = 0;
    QString contents;
    bool isRead = false;
    qint64 createdAt = 0;  // ms since the Unix epoch

    // Prints "Error parsing LastChatContentDto: " and passes the failure on.
    static std::shared_ptr<LastChatContentDto> fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
};

// One conversation row of the list; rows and their latest messages are shared between
// successive list states, and only unreadCount changes in place.
struct NotificationModel {
    qint64 id = 0;
    std::shared_ptr<LastChatContentDto> lastChatContentDto;
    qint64 unreadCount = 0;
    QString linkUrl;

    // Prints "Error parsing NotificationModel: " and passes the failure on.
    static std::shared_ptr<NotificationModel> fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
};

struct Sender {
    qint64 id = 0;
    QString name;

    static Sender fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
};

// The payload of one real-time "NOTIFICATION" event.
struct NotificationSocketResponse {
    qint64 id = 0;
    qint64 consultingId = 0;
    qint64 consultingDetailId = 0;
    qint64 contractId = 0;
    QString contents;
    qint64 type = 0;
    qint64 state = 0;
    qint64 confirm = 0;
    qint64 createdAt = 0;  // ms since the Unix epoch
    Sender sender;
    QString linkUrl;

    static NotificationSocketResponse fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
};
