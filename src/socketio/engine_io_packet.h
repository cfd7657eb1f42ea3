#pragma once

#include <QString>

#include <optional>

// One Engine.IO (revision 4) packet of a WebSocket text frame: a type digit and its data.
struct EngineIoPacket {
    enum class Type : char { open = '0', close = '1', ping = '2', pong = '3', message = '4', upgrade = '5', noop = '6' };

    Type type = Type::noop;
    QString data;

    // Absent for an empty frame or an unknown type.
    static std::optional<EngineIoPacket> decode(const QString& frame);
    QString encode() const;
};

// The open packet's data: the session and the server's heartbeat.
struct EngineIoHandshake {
    QString sid;
    qint64 pingInterval = 0;
    qint64 pingTimeout = 0;
    qint64 maxPayload = 0;

    // Absent when the data is not a JSON object with these fields, or the timings are not
    // positive.
    static std::optional<EngineIoHandshake> decode(const QString& data);
};
