// The flood through the whole receiving side of the program: the peer floods "NOTIFICATION"
// events at the notification view model (socket, merge, list state, icon, coalesced toasts)
// while its heartbeat expects each pong within a short time. Prints how many events reached
// the list and how many were lost; the goal is none lost and no rejoin.
#include "bench_environment.h"
#include "sample_conversations.h"
#include "services/window_service.h"
#include "viewmodels/notification_view_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <cstdio>

namespace {

// A null body, the default, makes this a GET, and anything else a POST. The nested loop keeps
// delivering events while it waits, so the view model goes on receiving during a call. A failed
// request gives an empty object.
QJsonObject call(QNetworkAccessManager& manager, const QString& url, const QByteArray& body = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = body.isNull() ? manager.get(request) : manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Asks the peer, not the client, how often it was joined; a reply without the list counts as 0.
int joins(QNetworkAccessManager& manager, const QString& control)
{
    return int(call(manager, control + QStringLiteral("realtime"))[QStringLiteral("joins")].toArray().size());
}

// Writes through the pointer when creation completes, possibly after this call has returned, so
// the caller's variable must stay alive until then.
QCoro::Task<> makeClient(std::shared_ptr<NetworkClient>* client)
{
    *client = co_await createNetworkClient();
}

// Takes the first row's unread count as the number of events that arrived. That holds only while
// the flood goes to one conversation, which stays on top and gains one unread per event.
qint64 shown(const NotificationViewModel& viewModel)
{
    const NotificationList& rows = viewModel.state()->notifications;
    return rows.isEmpty() ? 0 : rows.first()->unreadCount;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Constructed ahead of QApplication because Qt chooses its platform plugin from the
    // environment when the application object is created.
    BenchEnvironment environment;
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
    };
    const int controlPort = option(QStringLiteral("--control-port"), QString()).toInt();
    const int count = option(QStringLiteral("--count"), QStringLiteral("100000")).toInt();
    const int pingMs = option(QStringLiteral("--ping-ms"), QStringLiteral("1000")).toInt();
    if (controlPort <= 0 || count <= 0 || pingMs <= 0) {
        std::fprintf(stderr, "usage: realtime_flood --control-port P [--count N] [--ping-ms MS]\n");
        return 2;
    }

    QNetworkAccessManager manager;
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(controlPort);
    const QString control = base + QStringLiteral("__peer/");
    // Sent before the client connects, since Engine.IO announces these intervals in its opening
    // handshake. One arg() fills both places: 1000 sets the interval and the timeout to 1000 ms
    // each.
    call(manager, control + QStringLiteral("realtime/options"),
         QStringLiteral(R"({"pingInterval":%1,"pingTimeout":%1})").arg(pingMs).toUtf8());
    const int realtimePort = call(manager, control + QStringLiteral("realtime"))[QStringLiteral("port")].toInt();
    qputenv("TOVANEL_PROD_SOCKET_BASE_URL", QStringLiteral("http://127.0.0.1:%1/socket.io").arg(realtimePort).toUtf8());

    const auto storage = environment.openStorage();
    WindowService window(nullptr);
    std::shared_ptr<NetworkClient> client;
    makeClient(&client);
    // Sleeps until an event arrives instead of spinning; the client is set from within this loop.
    while (!client)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    NotificationViewModel viewModel(std::make_shared<SocketService>(), std::make_shared<NotificationService>(client, base),
                                    std::make_shared<AuthService>(client, base), storage, alertsFor(window, storage));
    viewModel.add(ConnectSocket{QStringLiteral("1001")});
    QElapsedTimer waiting;
    waiting.start();
    // The flood must wait for the join, or events sent earlier would miss the client and be
    // counted as lost.
    while (joins(manager, control) < 1) {
        if (waiting.elapsed() > 20000) {
            std::fprintf(stderr, "realtime_flood: the client did not join within 20 s\n");
            return 1;
        }
        // Pauses in an event loop, not a sleep, so that the connection can make progress between
        // polls.
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }

    // Started before the request, because events may already be handled while call() waits for its
    // answer.
    QElapsedTimer flooding;
    flooding.start();
    call(manager, control + QStringLiteral("realtime/flood"), QStringLiteral(R"({"count":%1})").arg(count).toUtf8());
    // Everything sent; give the handlers until nothing has moved for 5 s.
    qint64 last = -1;
    // Ends when every event is shown or a whole round brought no change. With count 100000, a
    // first look at 60000 differs from -1 and waits; if it is still 60000 afterwards, the loop
    // stops and 40000 are reported lost.
    while (shown(viewModel) < count && shown(viewModel) != last) {
        last = shown(viewModel);
        QEventLoop pause;
        QTimer::singleShot(5000, &pause, &QEventLoop::quit);
        QTimer check;
        // Cuts the pause short within about 20 ms of the last event, so a complete run does not
        // have the rest of the 5 s added to its time. A stalled run does include its final idle
        // round.
        QObject::connect(&check, &QTimer::timeout, &pause, [&] {
            if (shown(viewModel) >= count)
                pause.quit();
        });
        check.start(20);
        pause.exec();
    }
    const qint64 elapsedMs = flooding.elapsed();
    // Read once, so that the shown and lost figures agree even though joins() below runs the event
    // loop again.
    const qint64 reached = shown(viewModel);
    // The first join is the expected one, so 1 join prints 0 rejoins and 3 joins print 2.
    std::printf("realtime flood events=%d shown=%lld lost=%lld rejoins=%d ping_ms=%d seconds=%.1f\n", count, reached,
                qint64(count) - reached, joins(manager, control) - 1, pingMs, elapsedMs / 1000.0);
    viewModel.close();
    return 0;
}
