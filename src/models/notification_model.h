#pragma once

#include "core/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// What a row keeps of a customer's text (its message, its name): a card shows three lines of
// it and a desktop notification at most 300 characters, while one message may be megabytes
// long and thousands of rows are held; the full text stays in the conversation itself. Longer
// text keeps its first 300 characters and an ellipsis, as `leadingText` cuts, so that what
// the card and the notification cut from the kept text is what they would cut from the whole.
inline constexpr qsizetype keptTextLength = 300;

// The latest message of a conversation. contents and createdAt change in place when a new
// message of the conversation arrives; the rest is fixed at construction. memberName and
// contents hold at most `keptTextLength` characters and an ellipsis.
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
