/*
 * Converts the signed-in user to and from JSON; a failed read is reported, then rethrown
 * unchanged, so no partly filled user is returned.
 */
#include "models/user_model.h"

#include "core/console.h"
#include "core/json_reader.h"

UserModel UserModel::fromJson(const QJsonObject& json)
{
    try {
        return {json::readInt64(json, QStringLiteral("id")), json::readText(json, QStringLiteral("accessToken"))};
    } catch (...) {
        printFailure(QStringLiteral("Error parsing UserModel: "));
        throw;
    }
}

OrderedJsonObject UserModel::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("accessToken"), accessToken}};
}
