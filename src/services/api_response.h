#pragma once

#include "core/json_reader.h"
#include "core/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

// The backend's business results, as "code" carries them; compared as texts. What a code
// means depends on the call it answers.
namespace ResultCode {
// check: the token stands. refresh: "data" is the agent with the token to present.
inline constexpr QLatin1StringView success{"1000"};
// login: "data" is the agent with the new token.
inline constexpr QLatin1StringView loggedIn{"1100"};
// login, refresh, check: a newly issued token; "data" is the agent with it.
inline constexpr QLatin1StringView tokenRenewed{"1111"};
// logout: the backend ended the login.
inline constexpr QLatin1StringView loggedOut{"1101"};
// Why a login was refused, in the body of the error answer.
inline constexpr QLatin1StringView unknownLoginId{"1999"};
inline constexpr QLatin1StringView wrongPassword{"1997"};
inline constexpr QLatin1StringView accessRestricted{"1998"};
}  // namespace ResultCode

// The backend's answer envelope. Business results are read from "code" as text.
template <typename Data>
struct ApiResponse {
    QString code;
    QString message;
    Data data;

    // Reads "code" and "message" strictly and "data" with the given reader.
    template <typename ReadData>
    static ApiResponse fromJson(const QJsonObject& json, ReadData readData)
    {
        QString code = json::readText(json, QStringLiteral("code"));
        QString message = json::readText(json, QStringLiteral("message"));
        return {std::move(code), std::move(message), readData(json)};
    }

    template <typename WriteData>
    OrderedJsonObject toJson(WriteData writeData) const
    {
        OrderedJsonObject json{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
        json.add(QStringLiteral("data"), writeData(data));
        return json;
    }
};
