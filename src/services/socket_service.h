#pragma once

#include "core/ordered_json.h"
#include "socketio/socket_io_client.h"

#include <QJsonObject>

#include <functional>
#include <memory>

// Body of the "join" event: the agent's user id as text, and the room kind.
struct SocketConnectRequest {
    QString id;
    QString joinType = QStringLiteral("NOTIFICATION");

    OrderedJsonObject toJson() const;
};

// The one real-time connection: joins the agent's notification room each time the
// connection comes up and hands every "NOTIFICATION" object to the callback, unread.
class SocketService {
public:
    using PayloadCallback = std::function<void(const QJsonObject& payload)>;
    // True each time the room is joined, false each time the connection is lost or an
    // attempt fails.
    using ConnectionCallback = std::function<void(bool isUp)>;
    // The server closed our namespace or refused it. The client does not come back by itself
    // then; whoever owns the session decides, and calls reconnect() when the token is good.
    using SentAwayCallback = std::function<void()>;

    explicit SocketService(SocketIoClient::Options options = {});
    ~SocketService();

    void connect(const QString& url, const SocketConnectRequest& request, PayloadCallback callback, ConnectionCallback onConnection = {},
                 SentAwayCallback onSentAway = {});
    void disconnect();
    // Opens the current connection again, with the same join and callbacks.
    void reconnect();

    SocketIoClient* socket() const { return _socket.get(); }

private:
    SocketIoClient::Options _options;
    std::unique_ptr<SocketIoClient> _socket;
};
