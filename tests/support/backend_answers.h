#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Bodies the fake backend is scripted to answer with.
inline QJsonObject envelope(const QString& code, const QJsonValue& data = QJsonValue::Null)
{
    return {{"code", code}, {"message", "m"}, {"data", data}};
}

inline QJsonObject user(const QJsonValue& id, const QJsonValue& accessToken)
{
    return {{"id", id}, {"accessToken", accessToken}};
}
