/*
 * Splits a WebSocket text frame into type digit and data, joins them again for sending, and reads
 * the session's timings from an open packet's data. Input that fails a check gives an empty
 * optional.
 */
#include "socketio/engine_io_packet.h"

#include "core/failure.h"
#include "core/json_reader.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<EngineIoPacket> EngineIoPacket::decode(const QString& frame)
{
    if (frame.isEmpty())
        return std::nullopt;
    const QChar type = frame.front();
    if (type < QLatin1Char('0') || type > QLatin1Char('6'))
        return std::nullopt;
    // The range check above keeps the cast on a declared enumerator: "40" becomes a message with
    // data "0".
    return EngineIoPacket{static_cast<Type>(type.toLatin1()), frame.mid(1)};
}

QString EngineIoPacket::encode() const
{
    return QChar::fromLatin1(static_cast<char>(type)) + data;
}

std::optional<EngineIoHandshake> EngineIoHandshake::decode(const QString& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    // A Failure from reading a field ends as an absent handshake; maxPayload alone may be missing
    // and is then 0.
    try {
        EngineIoHandshake handshake{json::readText(json, QStringLiteral("sid")), json::readInt64(json, QStringLiteral("pingInterval")),
                                    json::readInt64(json, QStringLiteral("pingTimeout")),
                                    json.contains(QStringLiteral("maxPayload")) ? json::readInt64(json, QStringLiteral("maxPayload")) : 0};
        // Timers of a day and more mean a broken server, not a slow one.
        constexpr qint64 longest = 24LL * 60 * 60 * 1000;
        // The client adds both values into its ping window, which this cap holds to two days.
        if (handshake.pingInterval <= 0 || handshake.pingTimeout <= 0 || handshake.pingInterval > longest || handshake.pingTimeout > longest)
            return std::nullopt;
        return handshake;
    } catch (const Failure&) {
        return std::nullopt;
    }
}
