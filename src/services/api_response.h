#pragma once

#include "core/json_reader.h"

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
    QJsonObject toJson(WriteData writeData) const
    {
        return {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}, {QStringLiteral("data"), writeData(data)}};
    }
};
