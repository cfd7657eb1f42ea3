#pragma once

#include "core/failure.h"

#include <QJsonValue>
#include <QString>

#include <optional>

class SocketIoParseError : public Failure {
public:
    using Failure::Failure;
};

// One Socket.IO (protocol 5) packet, carried in an Engine.IO message.
struct SocketIoPacket {
    enum class Type { connect = 0, disconnect = 1, event = 2, ack = 3, connectError = 4, binaryEvent = 5, binaryAck = 6 };

    Type type = Type::event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> ackId;
    int attachments = 0;
    QJsonValue data = QJsonValue::Undefined;  // undefined when the packet has none

    // Fails on an unknown type, a broken attachment count or ack id, or a payload that is
    // not valid JSON of the shape the type requires.
    static SocketIoPacket decode(QStringView text);

    static QString encodeConnect(const QString& nsp);
    static QString encodeDisconnect(const QString& nsp);
    // argumentsJson is the JSON text of the whole argument array, event name first.
    static QString encodeEvent(const QString& nsp, const QByteArray& argumentsJson);
};
