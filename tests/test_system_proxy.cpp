#include "platform/code_signature.h"
#include "platform/system_proxy.h"
#include "services/auth_service.h"
#include "services/socket_service.h"
#include "services/updater_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/host_tools.h"
#include "support/peer.h"
#include "support/test_environment.h"

#include <QFile>
#include <QNetworkProxyFactory>
#include <QThread>

namespace {

// Never resolved: only the proxy knows where these lead (the peer, on loopback). Had the
// program gone around the proxy, it would have had to look the name up and failed.
const QString proxiedHost = QStringLiteral("backend.test");
// Listed in no_proxy.
const QString directHost = QStringLiteral("direct.test");

// Keeps what was downloaded and refuses it, so that nothing runs.
class KeptDownload : public CodeSignature {
public:
    explicit KeptDownload(std::shared_ptr<QByteArray> bytes) : _bytes(std::move(bytes)) {}

    QCoro::Task<SignatureVerdict> verify(std::shared_ptr<const OpenedProgram> file, ExpectedInstaller) override
    {
        *_bytes = file->bytes().toByteArray();
        co_return SignatureVerdict{false, QStringLiteral("kept for the test")};
    }

private:
    std::shared_ptr<QByteArray> _bytes;
};

}  // namespace

// The desktop's proxy settings, here the http_proxy family of variables, carry every kind of
// traffic the program makes through the proxy of the test peer.
class TestSystemProxy : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // The peer's proxy listens on two ports: one is http_proxy, the other https_proxy.
    int _httpProxyPort = 0;
    int _httpsProxyPort = 0;
    QTemporaryDir _dir;

    // The peer's address under the made-up name.
    QString byName(int port, const QString& path = {}) const { return QStringLiteral("http://%1:%2/%3").arg(proxiedHost).arg(port).arg(path); }

    QJsonArray relayed() { return _peer->control("GET", QStringLiteral("proxy"))[QStringLiteral("relayed")].toArray(); }

    // As the program asks: the socket through webSocketProxy(), everything else through Qt.
    static QNetworkProxy chosenFor(const QUrl& address)
    {
        if (address.scheme().startsWith(QLatin1String("ws")))
            return webSocketProxy(address);
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(address));
        return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    }

    static QString describe(const QNetworkProxy& proxy)
    {
        return proxy.type() == QNetworkProxy::NoProxy ? QStringLiteral("none")
                                                      : QStringLiteral("%1 %2:%3").arg(proxy.type()).arg(proxy.hostName()).arg(proxy.port());
    }

    static QString describeLoopbackProxy(int port)
    {
        return describe(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    }

    static QJsonObject relay(const QString& method, const QString& target, int proxyPort)
    {
        return {{"method", method}, {"target", target}, {"port", proxyPort}};
    }

private slots:
    void initTestCase()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows takes the proxy from the user's Internet settings, which a test cannot set for itself; "
              "http_proxy and its kin mean nothing there");
#endif
        _peer = std::make_unique<Peer>(QStringList{QStringLiteral("--proxy")});
        const QJsonArray ports = _peer->control("GET", QStringLiteral("proxy"))[QStringLiteral("ports")].toArray();
        _httpProxyPort = ports[0].toInt();
        _httpsProxyPort = ports[1].toInt();
        QVERIFY(_httpProxyPort > 0 && _httpsProxyPort > 0);
        // Before the first lookup, which may keep what it read; the peer, already started,
        // does not see them.
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(_httpProxyPort));
        qputenv("https_proxy", "http://127.0.0.1:" + QByteArray::number(_httpsProxyPort));
        qputenv("no_proxy", directHost.toUtf8());
        // Qt as Debian builds it already asks the system; a Qt configured without that, or
        // code that turned it off, would not. The program must not depend on which.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        useSystemProxy();
        // A lookup of the made-up name would leave the machine: nothing is sent unless the
        // proxy is sure to take it, for requests and for the real-time socket alike.
        // The secure socket goes by https_proxy, as the REST calls to the same host do.
        const QList<std::pair<QString, int>> expected{
            {"http", _httpProxyPort}, {"ws", _httpProxyPort}, {"https", _httpsProxyPort}, {"wss", _httpsProxyPort}};
        for (const auto& [scheme, port] : expected)
            QCOMPARE(describe(chosenFor(QUrl(QStringLiteral("%1://%2:1/").arg(scheme, proxiedHost)))), describeLoopbackProxy(port));
    }

    void init()
    {
        _peer->reset();
        forgetWebSocketProxies();
    }

    void directAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("host in no_proxy") << "http://direct.test:8080/api/check";
        QTest::newRow("wss socket to a host in no_proxy") << "wss://direct.test/socket.io/";
        // Why the program is pointed at a name: Qt never proxies loopback, and the peer's
        // control requests and the other tests' sockets rely on that.
        QTest::newRow("loopback request") << "http://127.0.0.1:8080/api/check";
        QTest::newRow("loopback socket") << "ws://127.0.0.1:8081/socket.io/";
    }

    void directAddresses()
    {
        QFETCH(QString, address);
        QCOMPARE(describe(chosenFor(QUrl(address))), QStringLiteral("none"));
    }

    // The socket's proxy is found on a worker thread (a PAC script or WPAD can take seconds)
    // and answered on the UI thread; an answer for a client that went meanwhile reaches nobody.
    void theSocketsProxyIsLookedUpOffTheUiThread()
    {
        const QUrl address(QStringLiteral("ws://%1:8081/socket.io/").arg(proxiedHost));
        std::optional<QNetworkProxy> answer;
        QThread* answeredOn = nullptr;
        QObject client;
        lookUpWebSocketProxy(address, &client, [&](const QNetworkProxy& proxy) {
            answer = proxy;
            answeredOn = QThread::currentThread();
        });
        QVERIFY(!answer);  // never inside the call
        QTRY_VERIFY(answer);
        QCOMPARE(answeredOn, QCoreApplication::instance()->thread());
        QCOMPARE(describe(*answer), describe(webSocketProxy(address)));
        QCOMPARE(describe(*answer), describeLoopbackProxy(_httpProxyPort));

        bool reachedAGoneClient = false;
        auto gone = std::make_unique<QObject>();
        lookUpWebSocketProxy(address, gone.get(), [&](const QNetworkProxy&) { reachedAGoneClient = true; });
        gone.reset();
        QTest::qWait(100);
        QVERIFY(!reachedAGoneClient);
    }

    void restCallsGoThroughTheProxy()
    {
        _peer->scriptJson("GET", QStringLiteral("/api/check"), 200, envelope(QStringLiteral("1000")));
        AuthService auth(awaitTask(createNetworkClient()), byName(_peer->port()));

        QCOMPARE(awaitTask(auth.check(QStringLiteral("token"))).code, QStringLiteral("1000"));

        QCOMPARE(relayed(), QJsonArray{relay("GET", byName(_peer->port(), QStringLiteral("api/check")), _httpProxyPort)});
        const QJsonArray requests = _peer->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(recordedHeader(requests[0], QStringLiteral("host")), QJsonValue(QStringLiteral("%1:%2").arg(proxiedHost).arg(_peer->port())));
        QCOMPARE(recordedHeader(requests[0], QStringLiteral("authorization")), QJsonValue(QStringLiteral("Bearer token")));
    }

    // QWebSocket tunnels through an HTTP proxy with CONNECT.
    void theRealTimeConnectionGoesThroughTheProxy()
    {
        const int port = _peer->realtime()[QStringLiteral("port")].toInt();
        QList<QJsonObject> payloads;
        SocketService service;
        service.connect(byName(port, QStringLiteral("socket.io")), {QStringLiteral("1001")},
                        [&payloads](const QJsonObject& payload) { payloads.append(payload); });
        QTRY_COMPARE(_peer->realtime()[QStringLiteral("joins")].toArray().size(), 1);
        QTRY_VERIFY(service.socket()->isConnected());
        // Both ways through the tunnel.
        _peer->control("POST", QStringLiteral("realtime/emit"), {{"event", "NOTIFICATION"}, {"args", QJsonArray{QJsonObject{{"id", 7}}}}});
        QTRY_COMPARE(payloads.size(), 1);
        QCOMPARE(payloads[0]["id"], 7);

        QCOMPARE(relayed(), QJsonArray{relay("CONNECT", QStringLiteral("%1:%2").arg(proxiedHost).arg(port), _httpProxyPort)});
    }

    // As the backend is reached in production. The peer speaks no TLS, so the handshake inside
    // the tunnel fails and the client keeps retrying; the tunnel's proxy is what counts.
    void aSecureRealTimeConnectionGoesThroughTheHttpsProxy()
    {
        const int port = _peer->realtime()[QStringLiteral("port")].toInt();
        SocketService service;
        service.connect(QStringLiteral("https://%1:%2/socket.io").arg(proxiedHost).arg(port), {QStringLiteral("1001")},
                        [](const QJsonObject&) {});
        QTRY_VERIFY(!relayed().isEmpty());
        QCOMPARE(relayed()[0], relay("CONNECT", QStringLiteral("%1:%2").arg(proxiedHost).arg(port), _httpsProxyPort));
    }

    // An installer comes over https, so through https_proxy: a tunnel to the host by name.
    // The peer speaks no TLS, so the download fails there, after the proxy has carried it.
    // Plain http to a host by name is refused before anything is sent.
    void theInstallerDownloadGoesThroughTheProxy()
    {
        auto downloaded = std::make_shared<QByteArray>();
        UpdaterFacilities facilities;
        facilities.installerFolder = _dir.filePath(QStringLiteral("download"));
        facilities.keyPins = {QByteArray(32, 'k')};
        facilities.maxDownloadBytes = 1024;
        facilities.codeSignature = [downloaded] { return std::make_unique<KeptDownload>(downloaded); };
        facilities.processRunner = ProcessRunner::create();

        const QString secure = QStringLiteral("https://%1:%2/installer.exe").arg(proxiedHost).arg(_peer->port());
        QCOMPARE(awaitTask(UpdaterService(facilities).update(secure, QStringLiteral("1.0"))), UpdateStatus::failed);
        QCOMPARE(relayed(), QJsonArray{relay("CONNECT", QStringLiteral("%1:%2").arg(proxiedHost).arg(_peer->port()), _httpsProxyPort)});
        QVERIFY(downloaded->isEmpty());

        _peer->reset();
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Update refused: the installer's address must be https (plain http only on "
                                                       "this machine), not http://%1:%2")
                                            .arg(proxiedHost)
                                            .arg(_peer->port())));
        QCOMPARE(awaitTask(UpdaterService(facilities).update(byName(_peer->port(), QStringLiteral("installer.exe")), QStringLiteral("1.0"))),
                 UpdateStatus::failed);
        QCOMPARE(relayed(), QJsonArray{});
    }
};

TOVANEL_TEST_MAIN(TestSystemProxy)
#include "test_system_proxy.moc"
