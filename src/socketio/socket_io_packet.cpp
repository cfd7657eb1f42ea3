/*
 * Turns the text of one Socket.IO message, its Engine.IO digit already stripped, into a
 * SocketIoPacket, and builds the texts the client sends. Decoding walks one index left to right
 * through type, attachment count, namespace, ack id and payload, so the order of the steps is the
 * wire format. Bad input throws SocketIoParseError, which the client turns into a transport
 * failure.
 */
#include "socketio/socket_io_packet.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// An event reaches handlers by name through the same list as the client's own "connect",
// "disconnect" and "connect_error", so a server may not send these names as events.
const QStringList reservedEvents{QStringLiteral("connect"),       QStringLiteral("connect_error"), QStringLiteral("disconnect"),
                                 QStringLiteral("disconnecting"), QStringLiteral("newListener"),   QStringLiteral("removeListener")};

// ASCII only, unlike QChar::isDigit, which takes digits of other scripts too.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Qt parses only whole documents; wrapping in an array takes any one JSON value and
// rejects trailing garbage.
std::optional<QJsonValue> parseJsonValue(QStringView text)
{
    QByteArray wrapped;
    // A UTF-16 unit takes at most three bytes in UTF-8; the 2 is for the brackets.
    wrapped.reserve(text.size() * 3 + 2);
    wrapped += '[';
    wrapped += text.toUtf8();
    wrapped += ']';
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // The size check refuses "1,2", which parses as two elements once wrapped, and blank text,
    // which gives none.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

bool isPayloadValid(SocketIoPacket::Type type, const QJsonValue& payload)
{
    using Type = SocketIoPacket::Type;
    switch (type) {
    case Type::connect:
        return payload.isObject();
    case Type::disconnect:
        return false;
    case Type::connectError:
        return payload.isString() || payload.isObject();
    case Type::event:
    case Type::binaryEvent: {
        if (!payload.isArray() || payload.toArray().isEmpty())
            return false;
        const QJsonValue name = payload.toArray().first();
        return name.isDouble() || (name.isString() && !reservedEvents.contains(name.toString()));
    }
    case Type::ack:
    case Type::binaryAck:
        return payload.isArray();
    }
    return false;
}

}  // namespace

SocketIoPacket SocketIoPacket::decode(QStringView text)
{
    SocketIoPacket packet;
    qsizetype i = 0;
    if (text.isEmpty() || text[0] < QLatin1Char('0') || text[0] > QLatin1Char('6'))
        throw SocketIoParseError(QStringLiteral("unknown packet type"));
    packet.type = static_cast<Type>(text[0].digitValue());
    ++i;

    if (packet.type == Type::binaryEvent || packet.type == Type::binaryAck) {
        const qsizetype dash = text.indexOf(QLatin1Char('-'), i);
        // At least one character must stand before the dash: "51-[…]" gives a count of 1, "5-[…]"
        // throws.
        bool ok = dash > i;
        const int count = ok ? text.mid(i, dash - i).toInt(&ok) : 0;
        if (!ok || count < 0)
            throw SocketIoParseError(QStringLiteral("illegal attachments"));
        packet.attachments = count;
        i = dash + 1;
    }

    if (i < text.size() && text[i] == QLatin1Char('/')) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), i);
        const qsizetype end = comma < 0 ? text.size() : comma;
        packet.nsp = text.mid(i, end - i).toString();
        i = comma < 0 ? end : comma + 1;
    }

    // No type takes a bare number as payload, so digits here can only be an ack id: "213[…]" is an
    // event with id 13. One too large for 64 bits throws.
    if (i < text.size() && isDigit(text[i])) {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        bool ok = false;
        packet.ackId = text.mid(start, i - start).toLongLong(&ok);
        if (!ok)
            throw SocketIoParseError(QStringLiteral("illegal ack id"));
    }

    // A packet that ends here skips the payload check, so even an event may arrive without data;
    // the client then sees an empty argument array.
    if (i < text.size()) {
        const std::optional<QJsonValue> payload = parseJsonValue(text.mid(i));
        if (!payload || !isPayloadValid(packet.type, *payload))
            throw SocketIoParseError(QStringLiteral("invalid payload"));
        packet.data = *payload;
    }
    return packet;
}

namespace {
QString prefix(char type, const QString& nsp)
{
    // The default namespace goes without its name.
    return nsp == QLatin1String("/") ? QString(QLatin1Char(type)) : QLatin1Char(type) + nsp + QLatin1Char(',');
}
}  // namespace

QString SocketIoPacket::encodeConnect(const QString& nsp)
{
    return prefix('0', nsp);
}

QString SocketIoPacket::encodeDisconnect(const QString& nsp)
{
    return prefix('1', nsp);
}

// The JSON is appended unchecked and must already be a whole array, event name first.
QString SocketIoPacket::encodeEvent(const QString& nsp, const QByteArray& argumentsJson)
{
    return prefix('2', nsp) + QString::fromUtf8(argumentsJson);
}
