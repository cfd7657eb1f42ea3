#include "models/notification_model.h"

#include "core/console.h"
#include "core/json_reader.h"

using json::readBool;
using json::readInt64;
using json::readObject;
using json::readText;

namespace {
inline QString k(const char* key)
{
    return QString::fromLatin1(key);
}
}  // namespace

std::shared_ptr<LastChatContentDto> LastChatContentDto::fromJson(const QJsonObject& json)
{
    try {
        return std::make_shared<LastChatContentDto>(LastChatContentDto{
            readInt64(json, k("id")), readInt64(json, k("memberId")), readText(json, k("memberName")),
            readInt64(json, k("managerId")), readInt64(json, k("consultingId")), readInt64(json, k("type")),
            readInt64(json, k("state")), readInt64(json, k("confirm")), readText(json, k("contents")),
            readBool(json, k("isRead")), readInt64(json, k("createdAt"))});
    } catch (...) {
        printFailure(QStringLiteral("Error parsing LastChatContentDto: "));
        throw;
    }
}

OrderedJsonObject LastChatContentDto::toJson() const
{
    return {{k("id"), id},           {k("memberId"), memberId}, {k("memberName"), memberName},
            {k("managerId"), managerId}, {k("consultingId"), consultingId}, {k("type"), type},
            {k("state"), state},     {k("confirm"), confirm},   {k("contents"), contents},
            {k("isRead"), isRead},   {k("createdAt"), createdAt}};
}

std::shared_ptr<NotificationModel> NotificationModel::fromJson(const QJsonObject& json)
{
    try {
        return std::make_shared<NotificationModel>(NotificationModel{
            readInt64(json, k("id")), LastChatContentDto::fromJson(readObject(json, k("lastChatContentDto"))),
            readInt64(json, k("unreadCount")), readText(json, k("linkUrl"))});
    } catch (...) {
        printFailure(QStringLiteral("Error parsing NotificationModel: "));
        throw;
    }
}

OrderedJsonObject NotificationModel::toJson() const
{
    OrderedJsonObject json{{k("id"), id}};
    json.add(k("lastChatContentDto"), lastChatContentDto->toJson());
    json.add(k("unreadCount"), unreadCount).add(k("linkUrl"), linkUrl);
    return json;
}

Sender Sender::fromJson(const QJsonObject& json)
{
    return {readInt64(json, k("id")), readText(json, k("name"))};
}

OrderedJsonObject Sender::toJson() const
{
    return {{k("id"), id}, {k("name"), name}};
}

NotificationSocketResponse NotificationSocketResponse::fromJson(const QJsonObject& json)
{
    return {readInt64(json, k("id")),       readInt64(json, k("consultingId")), readInt64(json, k("consultingDetailId")),
            readInt64(json, k("contractId")), readText(json, k("contents")),    readInt64(json, k("type")),
            readInt64(json, k("state")),    readInt64(json, k("confirm")),      readInt64(json, k("createdAt")),
            Sender::fromJson(readObject(json, k("sender"))), readText(json, k("linkUrl"))};
}

OrderedJsonObject NotificationSocketResponse::toJson() const
{
    OrderedJsonObject json{{k("id"), id},           {k("consultingId"), consultingId}, {k("consultingDetailId"), consultingDetailId},
                           {k("contractId"), contractId}, {k("contents"), contents},   {k("type"), type},
                           {k("state"), state},     {k("confirm"), confirm},           {k("createdAt"), createdAt}};
    json.add(k("sender"), sender.toJson());
    json.add(k("linkUrl"), linkUrl);
    return json;
}
