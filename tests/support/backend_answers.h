/*
 * Builds the JSON objects that tests give the program as backend answers and event payloads, with
 * fixed values for the fields a test does not choose.
 */
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Bodies the fake backend is scripted to answer with.
inline QJsonObject envelope(const QString& code, const QJsonValue& data = QJsonValue::Null)
{
    // Without data the key is still there, holding JSON null.
    return {{"code", code}, {"message", "m"}, {"data", data}};
}

// Both values are QJsonValue, so a test can also pass null or another type.
inline QJsonObject user(const QJsonValue& id, const QJsonValue& accessToken)
{
    return {{"id", id}, {"accessToken", accessToken}};
}

// One row of the recent-conversation list.
inline QJsonObject conversationRow(qint64 id, qint64 consultingId, const QString& name, qint64 unreadCount)
{
    // The message's ids derive from the row's: row 7 gets message 70 and member 107.
    const QJsonObject message{
        {"id", id * 10},    {"memberId", id + 100}, {"memberName", name}, {"managerId", 1001},      {"consultingId", consultingId},
        {"type", 1},        {"state", 2},           {"confirm", 3},       {"contents", "old text"}, {"isRead", false},
        {"createdAt", 1000}};
    return {{"id", id}, {"lastChatContentDto", message}, {"unreadCount", unreadCount}, {"linkUrl", "old/link"}};
}

// A "NOTIFICATION" event's payload: a new message in conversation `consultingId`.
inline QJsonObject notificationPayload(qint64 consultingId, const QString& contents = QStringLiteral("new text"))
{
    // Contents, link, state and time differ from conversationRow's (5000 against 1000), so an
    // updated row can be told from an old one.
    return {{"id", 900},
            {"consultingId", consultingId},
            {"consultingDetailId", 4},
            {"contractId", 5},
            {"contents", contents},
            {"type", 1},
            {"state", 7},
            {"confirm", 8},
            {"createdAt", 5000},
            {"sender", QJsonObject{{"id", 77}, {"name", "고객"}}},
            {"linkUrl", "new/link"}};
}
