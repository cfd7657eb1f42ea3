#pragma once

#include "core/ordered_json.h"
#include "platform/boot_clock_timer.h"
#include "socketio/backoff.h"
#include "socketio/engine_io_packet.h"

#include <QJsonArray>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWebSocket;
struct SocketIoPacket;

struct SocketIoOptions {
    using Clock = std::function<qint64()>;  // wall clock, ms since the epoch

    int connectTimeoutMs = 20000;
    qint64 reconnectionDelayMs = 1000;
    qint64 reconnectionDelayMaxMs = 5000;
    double randomizationFactor = 0.5;
    Backoff::RandomSource random;  // default: Qt's global generator
    // The ping deadline runs on a clock that counts through sleep, so nothing polls by
    // default. Tests stand in for a sleep by moving this clock and checking it on a tick.
    Clock wallClock;           // default: the system clock
    int wallClockCheckMs = 0;  // 0: no tick
    // The most the messages read ahead of the handlers may hold (the text, two bytes a
    // character); 0: SocketIoClient::maxInboxBytes.
    qint64 maxInboxBytes = 0;
};

// A Socket.IO client (Engine.IO revision 4, Socket.IO protocol 5) over WebSocket only, with
// the reference client's defaults: connect on creation, reconnect without a limit, and a
// namespace taken from the URL's path.
class SocketIoClient : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonArray& arguments)>;
    using Clock = SocketIoOptions::Clock;

    using Options = SocketIoOptions;
    // The largest real-time message taken in; a larger one ends the connection.
    static constexpr quint64 maxMessageBytes = 16 * 1024 * 1024;
    // The most the messages read ahead of the handlers may hold. A server that sends faster
    // than the handlers take its messages would otherwise fill the memory of the agent's PC
    // one capped message at a time; past this the connection is dropped as if lost and
    // opened again on the schedule, and whoever listens fetches what it missed (the list).
    // Room for two of the largest messages, or about a hundred thousand ordinary ones.
    static constexpr qint64 maxInboxBytes = 64 * 1024 * 1024;
    // The reason "disconnect" carries when the inbox ran over.
    static inline const QString inboxOverflowReason = QStringLiteral("inbox overflow");

    // Every QWebSocket asks for the default TLS configuration as it is made, ws:// too, and
    // the first ask loads the TLS plug-in and sets up OpenSSL (its configuration file, a
    // context for the default ciphers, the certificate folder): several milliseconds of the UI
    // thread at the moment the first list is taken in. This does it on a worker thread, so
    // start-up can get it out of the way while it waits on other things. Returns at once;
    // a socket made before it ends waits for it inside Qt.
    static void prepareTls();

    explicit SocketIoClient(const QUrl& url, Options options = {}, QObject* parent = nullptr);
    ~SocketIoClient() override;

    // Handlers run in the order they were added. "connect" runs each time the namespace is
    // joined, "disconnect" with the reason as its argument, "connect_error" with the error
    // (a failed open, retried on the schedule, or the namespace's refusal, which is final).
    void on(const QString& event, Handler handler);

    void open();
    // Leaves the namespace and closes the transport; no reconnection follows.
    void disconnect();
    // Sent at once while connected, else kept until the next connection.
    void emitEvent(const QString& event, const OrderedJsonObject& argument);

    bool isConnected() const { return _isConnected; }
    // False once the server sent us away or refused us, or after disconnect(): no retry follows.
    bool isActive() const { return !_skipReconnect; }
    // Retries scheduled since the last successful open.
    int reconnectAttempts() const { return _backoff.attempts(); }
    QUrl engineUrl() const;
    QString nsp() const { return _nsp; }

private:
    enum class EngineState { closed, opening, open };

    void _openTransport();
    void _openSocket(const QUrl& url, const QNetworkProxy& proxy);
    void _onTextFrame(const QString& frame);
    void _deliverSomeMessages();
    void _deliverAllMessages();
    QString _takeFromInbox();
    void _onBinaryFrame();
    void _onEngineOpen(const QString& data);
    void _onMessage(QStringView data);
    void _onSocketIoPacket(const SocketIoPacket& packet);
    void _onNamespaceConnected();
    void _onPing();
    void _resetPingDeadline();
    void _checkPingDeadline();
    void _onTransportFailure(const QString& reason);
    void _onOpenFailure();
    void _onClose(const QString& reason);
    void _closeTransport();
    void _scheduleReconnect();
    void _destroy();
    void _sendText(const QString& text);
    void _dispatch(const QString& event, const QJsonArray& arguments);

    QUrl _url;
    QString _nsp;
    Options _options;
    Backoff _backoff;
    std::vector<std::pair<QString, std::shared_ptr<const Handler>>> _handlers;
    QList<QString> _sendBuffer;
    // Messages read but not yet handed to the handlers. Reading only queues them, so the
    // socket is read as fast as it fills and a ping behind thousands of events is answered
    // at once; the handlers take the queue in slices between reads.
    std::deque<QString> _inbox;
    qint64 _inboxBytes = 0;
    QTimer _inboxTimer;

    QPointer<QWebSocket> _socket;
    // Counts the attempts, so a proxy answer for an attempt that has ended is dropped.
    quint64 _openAttempts = 0;
    EngineState _engineState = EngineState::closed;
    bool _isConnected = false;
    bool _skipReconnect = false;
    bool _isReconnecting = false;
    // Qt reported the connection lost: its socket is already closed underneath.
    bool _isTransportLost = false;
    int _pendingAttachments = 0;
    qint64 _pingDeadline = 0;
    qint64 _pingWindowMs = 0;

    QTimer _connectTimer;
    QTimer _reconnectTimer;
    BootClockTimer _pingTimer;
    QTimer _wallClockTimer;
};
