#include "socketio/socket_io_client.h"

#include "platform/system_proxy.h"
#include "socketio/socket_io_packet.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// How long the handlers may run before the socket is read again.
constexpr qint64 deliverySliceMs = 8;

Backoff::RandomSource randomOrDefault(Backoff::RandomSource random)
{
    return random ? random : [] { return QRandomGenerator::global()->generateDouble(); };
}

SocketIoClient::Clock clockOrDefault(SocketIoClient::Clock clock)
{
    return clock ? clock : [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// Qt 6.5 renamed the socket's failure signal to errorOccurred and deprecated the old one; Qt 6.4
// has only `error`. The choice follows what the headers offer, so each version builds without a
// deprecation warning (the branch not taken is never instantiated).
template <typename Socket = QWebSocket>
constexpr auto socketFailureSignal()
{
    if constexpr (requires { &Socket::errorOccurred; })
        return &Socket::errorOccurred;
    else
        return qOverload<QAbstractSocket::SocketError>(&Socket::error);
}

QString namespaceOf(const QUrl& url)
{
    const QString path = url.path();
    return path.isEmpty() ? QStringLiteral("/") : path;
}

}  // namespace

SocketIoClient::SocketIoClient(const QUrl& url, Options options, QObject* parent)
    : QObject(parent),
      _url(url),
      _nsp(namespaceOf(url)),
      _options(std::move(options)),
      _backoff(_options.reconnectionDelayMs, _options.reconnectionDelayMaxMs, _options.randomizationFactor, randomOrDefault(_options.random))
{
    _options.wallClock = clockOrDefault(_options.wallClock);
    if (_options.maxInboxBytes <= 0)
        _options.maxInboxBytes = maxInboxBytes;
    _connectTimer.setSingleShot(true);
    _reconnectTimer.setSingleShot(true);
    connect(&_connectTimer, &QTimer::timeout, this, [this] { _onOpenFailure(); });
    connect(&_reconnectTimer, &QTimer::timeout, this, [this] {
        if (!_skipReconnect)
            _openTransport();
    });
    connect(&_pingTimer, &BootClockTimer::timeout, this, [this] {
        // The boot clock is the authority: a wall clock set back meanwhile must not hide a dead server.
        if (_engineState == EngineState::open)
            _onTransportFailure(QStringLiteral("ping timeout"));
    });
    connect(&_wallClockTimer, &QTimer::timeout, this, [this] { _checkPingDeadline(); });
    _inboxTimer.setSingleShot(true);
    _inboxTimer.setInterval(0);
    connect(&_inboxTimer, &QTimer::timeout, this, [this] { _deliverSomeMessages(); });
}

SocketIoClient::~SocketIoClient()
{
    _skipReconnect = true;
    _closeTransport();
}

void SocketIoClient::on(const QString& event, Handler handler)
{
    _handlers.emplace_back(event, std::make_shared<const Handler>(std::move(handler)));
}

QUrl SocketIoClient::engineUrl() const
{
    QUrl url;
    url.setScheme(_url.scheme() == QLatin1String("https") || _url.scheme() == QLatin1String("wss") ? QStringLiteral("wss")
                                                                                                   : QStringLiteral("ws"));
    url.setHost(_url.host());
    url.setPort(_url.port());
    url.setPath(QStringLiteral("/socket.io/"));
    url.setQuery(QStringLiteral("EIO=4&transport=websocket"));
    return url;
}

void SocketIoClient::open()
{
    _skipReconnect = false;
    if (_engineState == EngineState::closed && !_reconnectTimer.isActive())
        _openTransport();
}

void SocketIoClient::disconnect()
{
    if (_isConnected)
        _sendText(EngineIoPacket{EngineIoPacket::Type::message, SocketIoPacket::encodeDisconnect(_nsp)}.encode());
    _destroy();
    if (_isConnected) {
        _isConnected = false;
        _dispatch(QStringLiteral("disconnect"), {QStringLiteral("io client disconnect")});
    }
}

void SocketIoClient::emitEvent(const QString& event, const OrderedJsonObject& argument)
{
    QByteArray arguments = QJsonDocument(QJsonArray{event}).toJson(QJsonDocument::Compact);
    arguments.chop(1);
    arguments += ',' + argument.toText() + ']';
    const QString packet = EngineIoPacket{EngineIoPacket::Type::message, SocketIoPacket::encodeEvent(_nsp, arguments)}.encode();
    if (_isConnected)
        _sendText(packet);
    else
        _sendBuffer.append(packet);
}

void SocketIoClient::_openTransport()
{
    _closeTransport();
    _engineState = EngineState::opening;
    // The proxy lookup counts towards the attempt's time-out.
    _connectTimer.start(_options.connectTimeoutMs);
    const QUrl url = engineUrl();
    const quint64 attempt = ++_openAttempts;
    QPointer self(this);
    lookUpWebSocketProxy(url, this, [self, attempt, url](const QNetworkProxy& proxy) {
        // An attempt that timed out or was closed while the proxy was looked up has ended.
        if (self && self->_openAttempts == attempt && self->_engineState == EngineState::opening && !self->_socket)
            self->_openSocket(url, proxy);
    });
}

void SocketIoClient::prepareTls()
{
    // Qt's TLS set-up is guarded for use from any thread; nobody needs the result.
    static const bool started = [] {
        const QFuture<void> done = QtConcurrent::run([] { QSslConfiguration::defaultConfiguration(); });
        Q_UNUSED(done);
        return true;
    }();
    Q_UNUSED(started);
}

void SocketIoClient::_openSocket(const QUrl& url, const QNetworkProxy& proxy)
{
    // A fresh socket per attempt: Qt's socket reports one failed open twice (error and
    // disconnected), and a new object keeps the old one's late signals away.
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A message above this closes the connection (and the client joins again), rather than
    // letting a server, or anything posing as one, fill the memory of the agent's PC.
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    _socket = socket;
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& frame) { _onTextFrame(frame); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this] { _onBinaryFrame(); });
    _isTransportLost = false;
    connect(socket, &QWebSocket::disconnected, this, [this] {
        _isTransportLost = true;
        _onTransportFailure(QStringLiteral("transport close"));
    });
    connect(socket, socketFailureSignal(), this, [this] {
        _isTransportLost = true;
        _onTransportFailure(QStringLiteral("transport error"));
    });
    socket->setProxy(proxy);
    socket->open(url);
}

void SocketIoClient::_onTextFrame(const QString& frame)
{
    // Messages are nearly all the traffic; they skip the copy of the general decoder.
    if (_engineState == EngineState::open && frame.startsWith(QLatin1Char('4'))) {
        _inboxBytes += frame.size() * qint64(sizeof(QChar));
        // What is queued is dropped with the connection: the list fetched after the rejoin
        // has it, and nothing of a flood stays behind.
        if (_inboxBytes > _options.maxInboxBytes)
            return _onClose(inboxOverflowReason);
        _inbox.push_back(frame);
        if (!_inboxTimer.isActive())
            _inboxTimer.start();
        return;
    }
    // The heartbeat goes first; anything else comes after the messages read before it.
    if (frame != QLatin1String("2")) {
        QPointer self(this);
        _deliverAllMessages();
        if (!self || !_socket)
            return;
    }
    const std::optional<EngineIoPacket> packet = EngineIoPacket::decode(frame);
    if (!packet)
        return _onTransportFailure(QStringLiteral("parse error"));
    if (_engineState == EngineState::opening) {
        if (packet->type != EngineIoPacket::Type::open)
            return _onTransportFailure(QStringLiteral("parse error"));
        return _onEngineOpen(packet->data);
    }
    switch (packet->type) {
    case EngineIoPacket::Type::ping:
        return _onPing();
    case EngineIoPacket::Type::message:
        return _onMessage(packet->data);
    case EngineIoPacket::Type::close:
        return _onTransportFailure(QStringLiteral("transport close"));
    case EngineIoPacket::Type::noop:
        return;
    default:
        return _onTransportFailure(QStringLiteral("parse error"));
    }
}

void SocketIoClient::_deliverSomeMessages()
{
    QPointer self(this);
    QElapsedTimer slice;
    slice.start();
    while (self && !_inbox.empty() && _engineState == EngineState::open) {
        const QString frame = _takeFromInbox();
        _onMessage(QStringView(frame).mid(1));
        if (slice.elapsed() >= deliverySliceMs)
            break;
    }
    if (self && !_inbox.empty() && _engineState == EngineState::open)
        _inboxTimer.start();
}

void SocketIoClient::_deliverAllMessages()
{
    QPointer self(this);
    while (self && !_inbox.empty() && _engineState == EngineState::open) {
        const QString frame = _takeFromInbox();
        _onMessage(QStringView(frame).mid(1));
    }
}

QString SocketIoClient::_takeFromInbox()
{
    QString frame = std::move(_inbox.front());
    _inbox.pop_front();
    _inboxBytes -= frame.size() * qint64(sizeof(QChar));
    return frame;
}

void SocketIoClient::_onBinaryFrame()
{
    // Attachments of binary events; we never take binary payloads, so they are counted off.
    if (_pendingAttachments > 0)
        --_pendingAttachments;
}

void SocketIoClient::_onEngineOpen(const QString& data)
{
    const std::optional<EngineIoHandshake> handshake = EngineIoHandshake::decode(data);
    if (!handshake)
        return _onTransportFailure(QStringLiteral("parse error"));
    _connectTimer.stop();
    _engineState = EngineState::open;
    _isReconnecting = false;
    _backoff.reset();
    _pingWindowMs = handshake->pingInterval + handshake->pingTimeout;
    _resetPingDeadline();
    if (_options.wallClockCheckMs > 0)
        _wallClockTimer.start(_options.wallClockCheckMs);
    _sendText(EngineIoPacket{EngineIoPacket::Type::message, SocketIoPacket::encodeConnect(_nsp)}.encode());
}

void SocketIoClient::_onMessage(QStringView data)
{
    try {
        const SocketIoPacket packet = SocketIoPacket::decode(data);
        _onSocketIoPacket(packet);
    } catch (const SocketIoParseError&) {
        _onTransportFailure(QStringLiteral("parse error"));
    }
}

void SocketIoClient::_onSocketIoPacket(const SocketIoPacket& packet)
{
    using Type = SocketIoPacket::Type;
    if (packet.type == Type::binaryEvent || packet.type == Type::binaryAck)
        _pendingAttachments = packet.attachments;
    if (packet.nsp != _nsp)
        return;
    switch (packet.type) {
    case Type::connect:
        if (!_isConnected)
            _onNamespaceConnected();
        return;
    case Type::event: {
        // Numeric event names are legal on the wire but nobody here listens for them.
        QJsonArray arguments = packet.data.toArray();
        if (_isConnected && !arguments.isEmpty() && arguments.first().isString()) {
            const QString event = arguments.takeAt(0).toString();
            _dispatch(event, arguments);
        }
        return;
    }
    case Type::disconnect: {
        // The server sent us away: as in the reference client, this is final.
        const bool wasConnected = _isConnected;
        _isConnected = false;
        _destroy();
        if (wasConnected)
            _dispatch(QStringLiteral("disconnect"), {QStringLiteral("io server disconnect")});
        return;
    }
    case Type::connectError:
        // Refused by the namespace: final, as in the reference client.
        _isConnected = false;
        _destroy();
        _dispatch(QStringLiteral("connect_error"), {packet.data});
        return;
    case Type::ack:
    case Type::binaryEvent:
    case Type::binaryAck:
        return;
    }
}

void SocketIoClient::_onNamespaceConnected()
{
    _isConnected = true;
    for (const QString& packet : std::exchange(_sendBuffer, {}))
        _sendText(packet);
    _dispatch(QStringLiteral("connect"), {});
}

void SocketIoClient::_onPing()
{
    _resetPingDeadline();
    _sendText(EngineIoPacket{EngineIoPacket::Type::pong, {}}.encode());
}

void SocketIoClient::_resetPingDeadline()
{
    _pingDeadline = _options.wallClock() + _pingWindowMs;
    _pingTimer.start(_pingWindowMs);
}

void SocketIoClient::_checkPingDeadline()
{
    // The optional tick against the (injectable) wall clock.
    if (_engineState == EngineState::open && _options.wallClock() >= _pingDeadline)
        _onTransportFailure(QStringLiteral("ping timeout"));
}

void SocketIoClient::_onTransportFailure(const QString& reason)
{
    // What arrived before the loss was sent to us: it reaches the handlers first.
    if (_engineState == EngineState::open && reason.startsWith(QLatin1String("transport"))) {
        QPointer self(this);
        _deliverAllMessages();
        if (!self || _engineState != EngineState::open)
            return;
    }
    if (_engineState == EngineState::opening)
        return _onOpenFailure();
    if (_engineState == EngineState::open)
        _onClose(reason);
}

void SocketIoClient::_onOpenFailure()
{
    _closeTransport();
    _isReconnecting = false;
    _scheduleReconnect();
    // As in the reference client, every failed attempt is reported; the retry is already set.
    _dispatch(QStringLiteral("connect_error"), {QStringLiteral("open failed")});
}

void SocketIoClient::_onClose(const QString& reason)
{
    _closeTransport();
    _backoff.reset();
    const bool wasConnected = std::exchange(_isConnected, false);
    if (wasConnected)
        _dispatch(QStringLiteral("disconnect"), {reason});
    _scheduleReconnect();
}

void SocketIoClient::_scheduleReconnect()
{
    if (_skipReconnect || _isReconnecting)
        return;
    _isReconnecting = true;
    _reconnectTimer.start(int(_backoff.duration()));
}

void SocketIoClient::_closeTransport()
{
    _inboxTimer.stop();
    _inbox.clear();
    _inboxBytes = 0;
    _connectTimer.stop();
    _pingTimer.stop();
    _wallClockTimer.stop();
    _engineState = EngineState::closed;
    _pendingAttachments = 0;
    if (QWebSocket* socket = _socket) {
        _socket.clear();
        socket->disconnect(this);
        // Closing a socket whose connection already failed makes Qt complain; drop it instead.
        // The socket still says "connected" while it reports the loss (a server that went
        // away, say), but its descriptor is gone: a close frame then would be written to
        // nothing, and Qt closes the socket itself right after.
        if (socket->state() == QAbstractSocket::ConnectedState && !_isTransportLost)
            socket->close();
        else
            socket->abort();
        socket->deleteLater();
    }
}

void SocketIoClient::_destroy()
{
    _skipReconnect = true;
    _reconnectTimer.stop();
    _isReconnecting = false;
    _closeTransport();
}

void SocketIoClient::_sendText(const QString& text)
{
    if (_socket)
        _socket->sendTextMessage(text);
}

void SocketIoClient::_dispatch(const QString& event, const QJsonArray& arguments)
{
    // A handler may add handlers or drop the client: index the live list and stop when the
    // client is gone.
    QPointer<SocketIoClient> self(this);
    for (std::size_t i = 0; self && i < _handlers.size(); ++i) {
        if (_handlers[i].first == event) {
            const std::shared_ptr<const Handler> handler = _handlers[i].second;
            (*handler)(arguments);
        }
    }
}
