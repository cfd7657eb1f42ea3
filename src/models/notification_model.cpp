/*
 * Converts the conversation rows, their latest messages and the real-time event payload between
 * JSON objects and plain structs. Reading runs from the outside in: a row reads its nested
 * message, and an event reads its nested sender, through that type's own `fromJson`. Writing
 * mirrors this through `toJson`, using the same keys. The readers fill the structs by position, so
 * the order of the read calls must match the order in which the header declares the members.
 */
#include "models/notification_model.h"

#include "core/console.h"
#include "core/json_reader.h"
#include "utils/text.h"

using json::readBool;
using json::readInt64;
using json::readObject;
using json::readText;

// Both free texts pass through `leadingText` before they are stored, so a 1000-character message
// is kept as its first 300 characters and an ellipsis, and `toJson` later writes that shortened
// form. Most neighbouring members are `qint64`, so two swapped reads would still compile and
// silently exchange their values.
std::shared_ptr<LastChatContentDto> LastChatContentDto::fromJson(const QJsonObject& json)
{
    try {
        return std::make_shared<LastChatContentDto>(LastChatContentDto{
            readInt64(json, QStringLiteral("id")), readInt64(json, QStringLiteral("memberId")),
            leadingText(readText(json, QStringLiteral("memberName")), keptTextLength), readInt64(json, QStringLiteral("managerId")),
            readInt64(json, QStringLiteral("consultingId")), readInt64(json, QStringLiteral("type")), readInt64(json, QStringLiteral("state")),
            readInt64(json, QStringLiteral("confirm")), leadingText(readText(json, QStringLiteral("contents")), keptTextLength),
            readBool(json, QStringLiteral("isRead")), readInt64(json, QStringLiteral("createdAt"))});
    } catch (...) {
        printFailure(QStringLiteral("Error parsing LastChatContentDto: "));
        // Rethrows the same exception, so a caller never receives a half-filled message.
        throw;
    }
}

OrderedJsonObject LastChatContentDto::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("memberId"), memberId},
            {QStringLiteral("memberName"), memberName},
            {QStringLiteral("managerId"), managerId},
            {QStringLiteral("consultingId"), consultingId},
            {QStringLiteral("type"), type},
            {QStringLiteral("state"), state},
            {QStringLiteral("confirm"), confirm},
            {QStringLiteral("contents"), contents},
            {QStringLiteral("isRead"), isRead},
            {QStringLiteral("createdAt"), createdAt}};
}

// The nested message is parsed inside this `try`, so a failure there is reported twice: first with
// the message's prefix, then with this one.
std::shared_ptr<NotificationModel> NotificationModel::fromJson(const QJsonObject& json)
{
    try {
        return std::make_shared<NotificationModel>(NotificationModel{
            readInt64(json, QStringLiteral("id")), LastChatContentDto::fromJson(readObject(json, QStringLiteral("lastChatContentDto"))),
            readInt64(json, QStringLiteral("unreadCount")), readText(json, QStringLiteral("linkUrl"))});
    } catch (...) {
        printFailure(QStringLiteral("Error parsing NotificationModel: "));
        throw;
    }
}

OrderedJsonObject NotificationModel::toJson() const
{
    OrderedJsonObject json{{QStringLiteral("id"), id}};
    // The pointer is dereferenced unchecked, so the row must hold a message; `fromJson` either
    // sets one or throws.
    json.add(QStringLiteral("lastChatContentDto"), lastChatContentDto->toJson());
    json.add(QStringLiteral("unreadCount"), unreadCount).add(QStringLiteral("linkUrl"), linkUrl);
    return json;
}

Sender Sender::fromJson(const QJsonObject& json)
{
    return {readInt64(json, QStringLiteral("id")), readText(json, QStringLiteral("name"))};
}

OrderedJsonObject Sender::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

// Unlike the row's parser, this one catches nothing: a failure, the sender's included, goes to the
// caller without a printed line. `contents` is also taken at full length here, with no cut to
// `keptTextLength`.
NotificationSocketResponse NotificationSocketResponse::fromJson(const QJsonObject& json)
{
    return {readInt64(json, QStringLiteral("id")),
            readInt64(json, QStringLiteral("consultingId")),
            readInt64(json, QStringLiteral("consultingDetailId")),
            readInt64(json, QStringLiteral("contractId")),
            readText(json, QStringLiteral("contents")),
            readInt64(json, QStringLiteral("type")),
            readInt64(json, QStringLiteral("state")),
            readInt64(json, QStringLiteral("confirm")),
            readInt64(json, QStringLiteral("createdAt")),
            Sender::fromJson(readObject(json, QStringLiteral("sender"))),
            readText(json, QStringLiteral("linkUrl"))};
}

OrderedJsonObject NotificationSocketResponse::toJson() const
{
    OrderedJsonObject json{{QStringLiteral("id"), id},
                           {QStringLiteral("consultingId"), consultingId},
                           {QStringLiteral("consultingDetailId"), consultingDetailId},
                           {QStringLiteral("contractId"), contractId},
                           {QStringLiteral("contents"), contents},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("state"), state},
                           {QStringLiteral("confirm"), confirm},
                           {QStringLiteral("createdAt"), createdAt}};
    // Added after the flat fields and before `linkUrl`, which keeps the keys in the members'
    // declaration order.
    json.add(QStringLiteral("sender"), sender.toJson());
    json.add(QStringLiteral("linkUrl"), linkUrl);
    return json;
}
