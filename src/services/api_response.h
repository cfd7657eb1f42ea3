#pragma once

#include "core/json_reader.h"
#include "core/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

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
