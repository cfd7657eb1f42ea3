#include "services/socket_service.h"

OrderedJsonObject SocketConnectRequest::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("joinType"), joinType}};
}

SocketService::SocketService(SocketIoClient::Options options) : _options(std::move(options)) {}

SocketService::~SocketService() = default;

void SocketService::connect(const QString& url, const SocketConnectRequest& request, PayloadCallback callback, ConnectionCallback onConnection,
                            SentAwayCallback onSentAway)
{
    if (!onConnection)
        onConnection = [](bool) {};
    if (!onSentAway)
        onSentAway = [] {};
    // A connection replaced here would otherwise live on unreachable, reconnecting forever
    // and feeding a stale callback; it goes with its replacement.
    _socket = std::make_unique<SocketIoClient>(QUrl(url), _options);
    SocketIoClient* socket = _socket.get();
    const OrderedJsonObject join = request.toJson();
    socket->on(QStringLiteral("connect"), [socket, join, onConnection](const QJsonArray&) {
        socket->emitEvent(QStringLiteral("join"), join);
        onConnection(true);
    });
    socket->on(QStringLiteral("NOTIFICATION"), [callback = std::move(callback)](const QJsonArray& arguments) {
        if (arguments.size() == 1 && arguments.first().isObject())
            callback(arguments.first().toObject());
    });
    socket->on(QStringLiteral("error"), [](const QJsonArray&) {});
    socket->on(QStringLiteral("callback"), [](const QJsonArray&) {});
    socket->on(QStringLiteral("disconnect"), [onConnection, onSentAway](const QJsonArray& reason) {
        onConnection(false);
        if (reason.first().toString() == QLatin1String("io server disconnect"))
            onSentAway();
    });
    socket->on(QStringLiteral("connect_error"), [socket, onConnection, onSentAway](const QJsonArray&) {
        onConnection(false);
        // A failed open is retried by the client; a refusal of the namespace is not.
        if (!socket->isActive())
            onSentAway();
    });
    socket->open();
}

void SocketService::reconnect()
{
    if (_socket)
        _socket->open();
}

void SocketService::disconnect()
{
    if (_socket)
        _socket->disconnect();
}
