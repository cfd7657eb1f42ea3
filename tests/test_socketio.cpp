/*
 * Checks the protocol pieces beneath the socket client without any network: decoding and encoding
 * of packets, the handshake, the reconnection delays and the URL derived from the configured one.
 * Text passes through two layers, an Engine.IO digit outside and a Socket.IO packet inside, and
 * each is tested on its own. The layers report bad input differently: the Socket.IO decoder
 * throws, while the Engine.IO decoders return nullopt. Random draws are injected as fixed values,
 * so the delays can be compared exactly.
 */
#include "socketio/backoff.h"
#include "socketio/engine_io_packet.h"
#include "socketio/socket_io_client.h"
#include "socketio/socket_io_packet.h"
#include "support/test_environment.h"

#include <QJsonArray>
#include <QJsonDocument>

// Lets the enum travel through QVariant, which the test table uses for its columns.
Q_DECLARE_METATYPE(SocketIoPacket::Type)

class TestSocketIo : public QObject {
    Q_OBJECT

private slots:
    void socketIoPackets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<SocketIoPacket::Type>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qint64>("ackId");  // -1: none
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QByteArray>("data");  // JSON of the payload, empty when none
        using T = SocketIoPacket::Type;
        // Expected data must be compact JSON with object keys in sorted order, because the test
        // compares it byte for byte with what Qt writes.
        const auto ok = [](const char* name, const char* text, T type, const char* nsp, qint64 ack, int attachments, const char* data) {
            QTest::newRow(name) << QString::fromUtf8(text) << true << type << QString::fromUtf8(nsp) << ack << attachments << QByteArray(data);
        };
        // A row has to fill all columns even though the test stops at the exception, so the values
        // after false are mere fillers.
        const auto bad = [](const char* name, const char* text) {
            QTest::newRow(name) << QString::fromUtf8(text) << false << T::event << QString() << qint64(-1) << 0 << QByteArray();
        };
        ok("connect answer", R"(0/socket.io,{"sid":"abc"})", T::connect, "/socket.io", -1, 0, R"({"sid":"abc"})");
        ok("event", R"(2/socket.io,["NOTIFICATION",{"id":1}])", T::event, "/socket.io", -1, 0, R"(["NOTIFICATION",{"id":1}])");
        // The digits between the namespace's comma and the payload are the ack id, here 12.
        ok("event asking for an ack", R"(2/socket.io,12["e"])", T::event, "/socket.io", 12, 0, R"(["e"])");
        ok("default namespace", R"(2["e",1])", T::event, "/", -1, 0, R"(["e",1])");
        ok("numeric event name", R"(2/socket.io,[7])", T::event, "/socket.io", -1, 0, "[7]");
        ok("server disconnect", "1/socket.io,", T::disconnect, "/socket.io", -1, 0, "");
        ok("connect error object", R"(4/socket.io,{"message":"no"})", T::connectError, "/socket.io", -1, 0, R"({"message":"no"})");
        ok("connect error text", R"(4/socket.io,"no")", T::connectError, "/socket.io", -1, 0, R"("no")");
        // Read from the left: type 5, then 1 attachment closed by the dash, then the namespace up
        // to the comma, then the payload. The placeholder stays in the data as it was sent.
        ok("binary event", R"(51-/socket.io,["e",{"_placeholder":true,"num":0}])", T::binaryEvent, "/socket.io", -1, 1,
           R"(["e",{"_placeholder":true,"num":0}])");
        ok("ack", R"(3/socket.io,4[])", T::ack, "/socket.io", 4, 0, "[]");
        bad("empty", "");
        bad("unknown type", R"(7/socket.io,["e"])");
        bad("not a digit", "x");
        bad("broken JSON", R"(2/socket.io,["e")");
        bad("trailing garbage", R"(2/socket.io,["e"]x)");
        bad("event not an array", R"(2/socket.io,{"e":1})");
        bad("empty event", "2/socket.io,[]");
        // Names such as connect are kept for the client's own events, so a server must not be able
        // to send one as an ordinary event.
        bad("reserved event name", R"(2/socket.io,["connect"])");
        bad("event name an object", R"(2/socket.io,[{}])");
        bad("illegal attachments", R"(5x-/socket.io,["e"])");
        bad("missing attachment dash", R"(51/socket.io,["e"])");
        bad("disconnect with payload", "1/socket.io,{}");
        bad("connect with array", "0/socket.io,[]");
        // Twenty nines exceed the largest qint64, about 9.2e18. The packet has to be refused
        // rather than given a wrapped id.
        bad("ack id overflow", R"(2/socket.io,99999999999999999999["e"])");
    }

    void socketIoPackets()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(SocketIoPacket::Type, type);
        QFETCH(QString, nsp);
        QFETCH(qint64, ackId);
        QFETCH(int, attachments);
        QFETCH(QByteArray, data);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(SocketIoParseError, SocketIoPacket::decode(text));
            return;
        }
        const SocketIoPacket packet = SocketIoPacket::decode(text);
        QCOMPARE(packet.type, type);
        QCOMPARE(packet.nsp, nsp);
        QCOMPARE(packet.ackId.value_or(-1), ackId);
        QCOMPARE(packet.attachments, attachments);
        // QJsonDocument takes only an array or an object at the top, so the payload is wrapped in
        // an array and the two brackets are cut off again. A text payload thus goes from ["no"] to
        // "no" with its quotes kept. An undefined payload becomes an empty byte array, as in the
        // disconnect row.
        const QByteArray actual =
            packet.data.isUndefined() ? QByteArray() : QJsonDocument(QJsonArray{packet.data}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
        QCOMPARE(actual, data);
    }

    void encodedPacketsCarryTheNamespace()
    {
        QCOMPARE(SocketIoPacket::encodeConnect("/socket.io"), "0/socket.io,");
        QCOMPARE(SocketIoPacket::encodeDisconnect("/socket.io"), "1/socket.io,");
        QCOMPARE(SocketIoPacket::encodeEvent("/socket.io", R"(["join",{"id":"7"}])"), R"(2/socket.io,["join",{"id":"7"}])");
        // The default namespace is left out together with its comma, matching the decoder, which
        // reads a packet without a namespace as "/".
        QCOMPARE(SocketIoPacket::encodeConnect("/"), "0");
    }

    // An empty text or an unknown digit gives nullopt here, so callers must test the result before
    // using it.
    void engineIoPackets()
    {
        QCOMPARE(EngineIoPacket::decode(""), std::nullopt);
        QCOMPARE(EngineIoPacket::decode("9x"), std::nullopt);
        QCOMPARE(int(EngineIoPacket::decode("2")->type), int(EngineIoPacket::Type::ping));
        QCOMPARE(EngineIoPacket::decode("4hello")->data, "hello");
        QCOMPARE((EngineIoPacket{EngineIoPacket::Type::pong, {}}.encode()), "3");

        const auto handshake =
            EngineIoHandshake::decode(R"({"sid":"s","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
        QVERIFY(handshake);
        // The sum, 25000 + 20000, is how long the client may hear nothing before it takes the
        // server for gone.
        QCOMPARE(handshake->pingInterval + handshake->pingTimeout, 45000);
        QCOMPARE(EngineIoHandshake::decode(R"({"sid":"s","pingTimeout":20000})"), std::nullopt);
        // An interval of zero is refused just like a missing one, so a decoded handshake always
        // has a usable interval.
        QCOMPARE(EngineIoHandshake::decode(R"({"sid":"s","pingInterval":0,"pingTimeout":20000})"), std::nullopt);
        QCOMPARE(EngineIoHandshake::decode("not json"), std::nullopt);
    }

    void backoff_data()
    {
        QTest::addColumn<double>("draw");
        QTest::addColumn<QList<qint64>>("delays");
        // floor(draw * 10) even subtracts the jitter, odd adds it; the cap comes last.
        QTest::newRow("no jitter") << 0.0 << QList<qint64>{1000, 2000, 4000, 5000, 5000};
        // floor(0.25 * 10) is 2, even, so 0.25 * 0.5 of the base is taken off: 1000 - 125 = 875.
        // The fourth base is 8000, which gives 7000 and is then capped to 5000.
        QTest::newRow("jitter down") << 0.25 << QList<qint64>{875, 1750, 3500, 5000, 5000};
        QTest::newRow("jitter up") << 0.35 << QList<qint64>{1175, 2350, 4700, 5000, 5000};
        // floor(9.99) is 9, odd, so the jitter is added: 1000 + 499.5, cut to 1499. The third
        // delay would be 5998 and meets the cap.
        QTest::newRow("largest draw adds") << 0.999 << QList<qint64>{1499, 2999, 5000, 5000, 5000};
    }

    // Each call to duration() also moves on to the next attempt, so the order of calls matters.
    // After reset() the sequence starts again from its first delay.
    void backoff()
    {
        QFETCH(double, draw);
        QFETCH(QList<qint64>, delays);
        Backoff backoff(1000, 5000, 0.5, [draw] { return draw; });
        for (qint64 expected : delays)
            QCOMPARE(backoff.duration(), expected);
        backoff.reset();
        QCOMPARE(backoff.duration(), delays.first());
    }

    // Doubling 1000 no longer fits a signed 64-bit integer after 54 steps, so the growth has to be
    // bounded for a client that keeps failing. The draw subtracts jitter, yet 5000 is still
    // expected, because the cap is applied after the jitter; the other way round would give 4375.
    void backoffNeverFallsToZeroAfterHoursOfFailures()
    {
        Backoff backoff(1000, 5000, 0.5, [] { return 0.25; });
        for (int attempt = 0; attempt < 100000; ++attempt)
            backoff.duration();
        QCOMPARE(backoff.duration(), 5000);
    }

    void engineUrlAndNamespaceComeFromTheConfiguredUrl_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("engineUrl");
        QTest::addColumn<QString>("nsp");
        QTest::newRow("https") << "https://socket.example.com/socket.io"
                               << "wss://socket.example.com/socket.io/?EIO=4&transport=websocket"
                               << "/socket.io";
        QTest::newRow("http with port") << "http://127.0.0.1:4000/socket.io"
                                        << "ws://127.0.0.1:4000/socket.io/?EIO=4&transport=websocket"
                                        << "/socket.io";
        // Shows that the two results are independent: the configured path becomes the namespace,
        // "/" when there is none, while the engine path is /socket.io/ in either case. The scheme
        // changes from http to ws and from https to wss, and a port is kept.
        QTest::newRow("no path") << "http://127.0.0.1:4000"
                                 << "ws://127.0.0.1:4000/socket.io/?EIO=4&transport=websocket"
                                 << "/";
    }

    void engineUrlAndNamespaceComeFromTheConfiguredUrl()
    {
        QFETCH(QString, configured);
        QFETCH(QString, engineUrl);
        QFETCH(QString, nsp);
        // The client is never opened, so the address is only parsed and no connection is made.
        SocketIoClient client{QUrl(configured)};
        QCOMPARE(client.engineUrl().toString(), engineUrl);
        QCOMPARE(client.nsp(), nsp);
    }
};

TOVANEL_TEST_MAIN(TestSocketIo)
#include "test_socketio.moc"
