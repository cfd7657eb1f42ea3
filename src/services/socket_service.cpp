#include "services/socket_service.h"

OrderedJsonObject SocketConnectRequest::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("joinType"), joinType}};
}

SocketService::SocketService(SocketIoClient::Options options) : _options(std::move(options)) {}

SocketService::~SocketService() = default;

void SocketService::connect(const QString& url, const SocketConnectRequest& request, PayloadCallback callback,
                            ConnectionCallback onConnection)
{
    if (!onConnection)
        onConnection = [](bool) {};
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
    socket->on(QStringLiteral("disconnect"), [onConnection](const QJsonArray&) { onConnection(false); });
    socket->on(QStringLiteral("connect_error"), [onConnection](const QJsonArray&) { onConnection(false); });
    socket->open();
}

void SocketService::disconnect()
{
    if (_socket)
        _socket->disconnect();
}
