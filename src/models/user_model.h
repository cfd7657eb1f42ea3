#pragma once

#include "core/ordered_json.h"

#include <QJsonObject>
#include <QString>

// The signed-in agent as the backend answers a login, a refresh or a renewing check.
struct UserModel {
    qint64 id = 0;
    QString accessToken;

    // Prints "Error parsing UserModel: " and passes the failure on.
    static UserModel fromJson(const QJsonObject& json);
    OrderedJsonObject toJson() const;
};
