// Frames as a server (or anything posing as one) may send them over the WebSocket: the
// Engine.IO layer first, then the handshake or the Socket.IO packet it carries.
#include "socketio/engine_io_packet.h"
#include "socketio/socket_io_packet.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

QByteArray jsonText(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

void checkHandshake(const QString& data)
{
    const std::optional<EngineIoHandshake> handshake = EngineIoHandshake::decode(data);
    if (!handshake)
        return;
    // The client arms its ping deadline from these two; anything outside would mean a dead
    // or never-firing timer.
    constexpr qint64 day = 24LL * 60 * 60 * 1000;
    require(handshake->pingInterval > 0 && handshake->pingInterval <= day);
    require(handshake->pingTimeout > 0 && handshake->pingTimeout <= day);
}

void checkSocketIo(const QString& data)
{
    SocketIoPacket packet;
    try {
        packet = SocketIoPacket::decode(data);
    } catch (const SocketIoParseError&) {
        return;
    }
    using Type = SocketIoPacket::Type;
    require(packet.nsp.startsWith(QLatin1Char('/')) && !packet.nsp.contains(QLatin1Char(',')));
    require(packet.attachments >= 0);
    require(packet.attachments == 0 || packet.type == Type::binaryEvent || packet.type == Type::binaryAck);
    require(!packet.ackId || *packet.ackId >= 0);
    const bool hasData = !packet.data.isUndefined();

    // What we send must read back as we meant it, or the peer would see another namespace
    // or other arguments than ours.
    switch (packet.type) {
    case Type::connect: {
        require(!hasData || packet.data.isObject());
        const SocketIoPacket again = SocketIoPacket::decode(SocketIoPacket::encodeConnect(packet.nsp));
        require(again.type == Type::connect && again.nsp == packet.nsp && again.data.isUndefined());
        break;
    }
    case Type::disconnect: {
        require(!hasData);
        const SocketIoPacket again = SocketIoPacket::decode(SocketIoPacket::encodeDisconnect(packet.nsp));
        require(again.type == Type::disconnect && again.nsp == packet.nsp);
        break;
    }
    case Type::event:
    case Type::binaryEvent: {
        if (!hasData)
            break;
        require(packet.data.isArray() && !packet.data.toArray().isEmpty());
        const QByteArray arguments = QJsonDocument(packet.data.toArray()).toJson(QJsonDocument::Compact);
        const SocketIoPacket again = SocketIoPacket::decode(SocketIoPacket::encodeEvent(packet.nsp, arguments));
        require(again.type == Type::event && again.nsp == packet.nsp && !again.ackId);
        // Compared as text: Qt's writer is what both sides of the check go through.
        require(jsonText(again.data) == jsonText(packet.data));
        break;
    }
    case Type::ack:
    case Type::binaryAck:
        require(!hasData || packet.data.isArray());
        break;
    case Type::connectError:
        require(!hasData || packet.data.isString() || packet.data.isObject());
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const QString frame = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const std::optional<EngineIoPacket> packet = EngineIoPacket::decode(frame);
    if (!packet)
        return 0;
    require(packet->encode() == frame);

    switch (packet->type) {
    case EngineIoPacket::Type::open:
        checkHandshake(packet->data);
        break;
    case EngineIoPacket::Type::message:
        checkSocketIo(packet->data);
        break;
    default:
        break;
    }
    return 0;
}
