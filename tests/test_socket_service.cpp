/*
 * Drives the socket service over real connections and checks that it joins, delivers
 * notifications, reconnects after a loss and stays closed after a disconnect. Tests provoke the
 * peer through its control calls, then poll what the peer counted and what the service put in
 * _payloads. The join count is the main witness: 1 means the first connection held, 2 means a new
 * one replaced it and joined again. One peer serves the whole run and is reset before each test,
 * which also gets a new service. The last two tests run a bare SocketIoClient against a local TCP
 * server instead.
 */
#include "services/socket_service.h"
#include "support/peer.h"
#include "support/test_environment.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

// Against the reference Socket.IO server of the test peer.
class TestSocketService : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // Declared after _peer, so it is destroyed first, while the peer still exists.
    std::unique_ptr<SocketService> _service;
    QList<QJsonObject> _payloads;
    qint64 _clockOffsetMs = 0;

    // Short reconnection delays keep the tests quick; the schedule itself is tested apart.
    SocketIoClient::Options fastOptions()
    {
        SocketIoClient::Options options;
        options.reconnectionDelayMs = 50;
        options.reconnectionDelayMaxMs = 200;
        options.wallClockCheckMs = 20;
        // Reads _clockOffsetMs at each call, so a test can shift the clock while a connection is
        // open. The lambda holds this, so a client built from these options must not outlive the
        // test object.
        options.wallClock = [this] { return QDateTime::currentMSecsSinceEpoch() + _clockOffsetMs; };
        return options;
    }

    void connectService(const QString& userId = QStringLiteral("1001"))
    {
        _service->connect(_peer->socketUrl(), {userId}, [this](const QJsonObject& payload) { _payloads.append(payload); });
    }

    // Asks the peer anew at each call, which is what lets the QTRY macros poll it. The count runs
    // on across reconnects until the peer is reset.
    int joins() { return _peer->realtime()["joins"].toArray().size(); }
    int clients() { return _peer->realtime()["clients"].toInt(); }

    void emitEvent(const QString& event, const QJsonArray& arguments, bool binary = false)
    {
        _peer->control("POST", "realtime/emit", {{"event", event}, {"args", arguments}, {"binary", binary}});
    }

    // Waits for both sides, because the peer's count alone says nothing about the state the client
    // reports. Tests start from exactly one join, so a later count of 2 can only come from a
    // rejoin.
    void connectAndJoin()
    {
        connectService();
        QTRY_COMPARE(joins(), 1);
        QTRY_VERIFY(_service->socket()->isConnected());
    }

private slots:
    void initTestCase() { _peer = std::make_unique<Peer>(); }

    // The peer is reset while no service exists, since cleanup() has already destroyed the
    // previous one. A late join from an old client therefore cannot leak into the new test's
    // count.
    void init()
    {
        _peer->reset();
        _payloads.clear();
        _clockOffsetMs = 0;
        _service = std::make_unique<SocketService>(fastOptions());
        // A socket closed twice shows as this warning (a server going away did it).
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^QSocketNotifier")));
    }

    void cleanup() { _service.reset(); }

    void joinRequestIsWrittenInItsKeyOrder()
    {
        // Compares text, because comparing QJsonObject values, as the next test does, would not
        // notice a changed key order.
        QCOMPARE(SocketConnectRequest{"1001"}.toJson().toText(), R"({"id":"1001","joinType":"NOTIFICATION"})");
    }

    // The second join must carry the same arguments as the first, so the service has to keep the
    // user id beyond the first connection.
    void joinsOnConnectAndAgainAfterTheTransportDropped()
    {
        connectAndJoin();
        const QJsonArray firstJoin = _peer->realtime()["joins"].toArray();
        QCOMPARE(firstJoin[0]["args"], (QJsonArray{QJsonObject{{"id", "1001"}, {"joinType", "NOTIFICATION"}}}));
        _peer->control("POST", "realtime/drop-transport");
        QTRY_COMPARE(joins(), 2);
        const QJsonArray joinsNow = _peer->realtime()["joins"].toArray();
        QCOMPARE(joinsNow[1]["args"], firstJoin[0]["args"]);
    }

    void notificationsReachTheCallbackInOrder()
    {
        connectAndJoin();
        emitEvent("NOTIFICATION", {QJsonObject{{"id", 1}}});
        emitEvent("NOTIFICATION", {QJsonObject{{"id", 2}}});
        QTRY_COMPARE(_payloads.size(), 2);
        QCOMPARE(_payloads[0]["id"], 1);
        QCOMPARE(_payloads[1]["id"], 2);
    }

    // Each row is an event that must neither reach the callback nor cost the connection. The
    // binary row has a valid object as its argument, so only the attachment sets it apart from a
    // good notification.
    void eventsThatChangeNothing_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonArray>("arguments");
        QTest::addColumn<bool>("binary");
        QTest::newRow("array argument") << "NOTIFICATION" << QJsonArray{QJsonArray{1}} << false;
        QTest::newRow("two arguments") << "NOTIFICATION" << QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}} << false;
        QTest::newRow("no argument") << "NOTIFICATION" << QJsonArray{} << false;
        QTest::newRow("text argument") << "NOTIFICATION" << QJsonArray{"x"} << false;
        QTest::newRow("error") << "error" << QJsonArray{QJsonObject{{"message", "boom"}}} << false;
        QTest::newRow("callback") << "callback" << QJsonArray{QJsonObject{{"id", 1}}} << false;
        QTest::newRow("binary attachment") << "NOTIFICATION" << QJsonArray{QJsonObject{{"id", 1}}} << true;
    }

    void eventsThatChangeNothing()
    {
        QFETCH(QString, event);
        QFETCH(QJsonArray, arguments);
        QFETCH(bool, binary);
        connectAndJoin();
        emitEvent(event, arguments, binary);
        // A following good event proves the first was passed over on a live connection.
        emitEvent("NOTIFICATION", {QJsonObject{{"id", 9}}});
        // Events arrive in order, so a wrongly delivered first event would sit at index 0 in place
        // of id 9. The join count of 1 then rules out that the connection was replaced in between.
        QTRY_COMPARE(_payloads.size(), 1);
        QCOMPARE(_payloads[0]["id"], 9);
        QCOMPARE(joins(), 1);
    }

    // Frames start with the Engine.IO digit, then the Socket.IO digit: 42 is a message holding an
    // event. In 49 the outer digit is valid and the inner one is not, while a leading 9 already
    // fails at the outer layer.
    void malformedFramesReconnectAndReachNobody_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("broken JSON") << R"(42/socket.io,["NOTIFICATION",{"id":1)";
        QTest::newRow("unknown socket packet") << R"(49/socket.io,["NOTIFICATION",{"id":1}])";
        QTest::newRow("unknown engine packet") << R"(9["NOTIFICATION",{"id":1}])";
        QTest::newRow("reserved event") << R"(42/socket.io,["connect",{"id":1}])";
        QTest::newRow("empty frame") << "";
    }

    void malformedFramesReconnectAndReachNobody()
    {
        QFETCH(QString, frame);
        connectAndJoin();
        _peer->control("POST", "realtime/raw", {{"frame", frame}});
        QTRY_COMPARE(joins(), 2);
        QVERIFY(_payloads.isEmpty());
    }

    // A message over the limit is not read whole: the connection ends and the client joins
    // again, and the messages after it arrive as ever.
    void aMessageOverTheLimitEndsTheConnectionNotTheClient()
    {
        connectAndJoin();
        // The padding alone is as long as the limit, one byte per character, so the event text
        // around it pushes the frame over.
        const QString padding(qsizetype(SocketIoClient::maxMessageBytes), QLatin1Char('x'));
        _peer->control("POST", "realtime/raw", {{"frame", QStringLiteral(R"(42/socket.io,["NOTIFICATION",{"pad":"%1"}])").arg(padding)}});
        // The longer timeout leaves room for a frame of this size to be built and sent.
        QTRY_COMPARE_WITH_TIMEOUT(joins(), 2, 15000);
        QVERIFY(_payloads.isEmpty());
        QTRY_VERIFY(_service->socket()->isConnected());
        emitEvent("NOTIFICATION", {QJsonObject{{"id", 2}}});
        QTRY_COMPARE(_payloads.size(), 1);
    }

    // A server that sends faster than the handlers take its messages: past the bound what
    // waits is dropped with the connection, the client joins again, and goes on as ever.
    void aFloodPastTheInboxBoundDropsTheConnectionAndJoinsAgain()
    {
        SocketIoClient::Options options = fastOptions();
        options.maxInboxBytes = 64 * 1024;
        // Replaces the service from init() before anything has connected, so only the one with the
        // small inbox ever joins.
        _service = std::make_unique<SocketService>(options);
        connectAndJoin();
        QStringList reasons;
        _service->socket()->on("disconnect", [&reasons](const QJsonArray& reason) { reasons.append(reason.first().toString()); });
        const int count = 2000;
        // 2000 messages with contents of 1000 come to about 2,000,000 characters, far past the
        // bound of 65,536 bytes.
        _peer->control("POST", "realtime/flood", {{"count", count}, {"conversations", count}, {"contentsLength", 1000}});
        QTRY_COMPARE(joins(), 2);
        // Exactly one entry is expected: the overflow must end the connection once, and for this
        // reason rather than a transport error.
        QCOMPARE(reasons, QStringList{SocketIoClient::inboxOverflowReason});
        QVERIFY(_payloads.size() < count);
        QTRY_VERIFY(_service->socket()->isConnected());
        // Some messages may have been handed over before the drop, so the check after it counts
        // from here instead of from zero.
        const qsizetype handed = _payloads.size();
        emitEvent("NOTIFICATION", {QJsonObject{{"id", 2}}});
        QTRY_COMPARE(_payloads.size(), handed + 1);
        QCOMPARE(_payloads.last()["id"], 2);
    }

    void aDisconnectIsFinal_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("ours") << "client";
        QTest::newRow("the server's") << "server";
        QTest::newRow("a connect error") << "connect error";
    }

    // Three ways to end the session for good, unlike a dropped transport. The frame starting with
    // 44 is a Socket.IO connect error inside an Engine.IO message. The wait of 500 ms exceeds the
    // longest delay of 200 ms, so a wrongly scheduled retry would show up as a second join or a
    // client.
    void aDisconnectIsFinal()
    {
        QFETCH(QString, by);
        connectAndJoin();
        if (by == "server")
            _peer->control("POST", "realtime/disconnect");
        else if (by == "connect error")
            _peer->control("POST", "realtime/raw", {{"frame", R"(44/socket.io,{"message":"not allowed"})"}});
        else
            _service->disconnect();
        QTRY_COMPARE(clients(), 0);
        QTRY_VERIFY(!_service->socket()->isConnected());
        QTest::qWait(500);  // several reconnection delays
        QCOMPARE(joins(), 1);
        QCOMPARE(clients(), 0);
    }

    void aSilentServerIsDetected()
    {
        // Must come before connecting, because the client learns both values from the handshake.
        // Together they allow 400 ms of silence, well within the 5 s the test waits.
        _peer->control("POST", "realtime/options", {{"pingInterval", 200}, {"pingTimeout", 200}});
        connectAndJoin();
        _peer->control("POST", "realtime/silence");
        QTRY_COMPARE_WITH_TIMEOUT(joins(), 2, 5000);
    }

    void wakingPastThePingDeadlineReconnectsAtOnce()
    {
        connectAndJoin();         // the server pings every 25 s
        _clockOffsetMs = 60'000;  // as if the machine slept for a minute
        // The 2 s limit is far shorter than the server's ping interval, so a timer running on real
        // time could not pass this. Only the wall clock check, made every 20 ms, can see the jump.
        QTRY_COMPARE_WITH_TIMEOUT(joins(), 2, 2000);
    }

    void aServerRestartedOnTheSamePortIsRejoined()
    {
        connectAndJoin();
        _peer->control("POST", "realtime/stop");
        // Waits until the client has noticed the loss before the server returns, so the second
        // join belongs to a reconnect made after the stop.
        QTRY_VERIFY(!_service->socket()->isConnected());
        _peer->control("POST", "realtime/start");
        QTRY_COMPARE_WITH_TIMEOUT(joins(), 2, 5000);
    }

    void oneFailedOpenSchedulesOneRetry()
    {
        // A server that accepts and hangs up at once: Qt reports each failed open twice.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            // Drains the queue, as several connections may be pending when the signal is handled.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        SocketIoClient::Options options = fastOptions();
        // A draw of 0 takes the jitter out, so the retries follow at 50, 100 and then 200 ms.
        options.random = [] { return 0.0; };
        SocketIoClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/socket.io").arg(server.serverPort())), options);
        client.open();
        QTRY_VERIFY(connections >= 3);
        // If both reports of a failed open were counted, the attempts would run ahead of the
        // connections. Polling is needed because the server counts a connection before the client
        // has handled its failure.
        QTRY_COMPARE(client.reconnectAttempts(), connections);
    }

    void theOpenTimesOutWhenTheServerNeverAnswers()
    {
        QTcpServer server;  // accepts, never speaks
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Keeps the accepted sockets open, so the client sees no hang-up and only its own timeout
        // can end the attempt. They are children of the server and are deleted with it.
        QList<QTcpSocket*> held;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                held.append(socket);
        });
        SocketIoClient::Options options = fastOptions();
        options.connectTimeoutMs = 100;
        SocketIoClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/socket.io").arg(server.serverPort())), options);
        client.open();
        // A second connection proves that the first open was given up after 100 ms and then
        // retried.
        QTRY_VERIFY_WITH_TIMEOUT(held.size() >= 2, 3000);
    }
};

TOVANEL_TEST_MAIN(TestSocketService)
#include "test_socket_service.moc"
