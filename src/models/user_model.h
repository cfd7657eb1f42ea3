#pragma once

#include <QJsonObject>
#include <QString>

// The signed-in agent as the backend answers a login, a refresh or a renewing check.
struct UserModel {
    qint64 id = 0;
    QString accessToken;

    // Prints "Error parsing UserModel: " and passes the failure on.
    static UserModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};
