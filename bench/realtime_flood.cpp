// The flood through the whole receiving side of the program: the peer floods "NOTIFICATION"
// events at the notification view model (socket, merge, list state, icon, coalesced toasts)
// while its heartbeat expects each pong within a short time. Prints how many events reached
// the list and how many were lost; the goal is none lost and no rejoin. With --conversations N
// the messages go round N conversations of their own, and with --contents-length L each
// message is L characters long; the line then also says how much memory the agent took.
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
#include <sys/resource.h>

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

// The serial of the newest flood message in the list ("flood N/count ..."), the rows of a list
// fetched after a rejoin skipped.
qint64 shown(const NotificationViewModel& viewModel)
{
    const NotificationList& rows = viewModel.state()->notifications;
    const QLatin1String prefix("flood ");
    for (qsizetype at = 0; at < rows.size() && at < 100; ++at) {
        const QString& contents = rows[at]->lastChatContentDto->contents;
        if (!contents.startsWith(prefix))
            continue;
        const qsizetype slash = contents.indexOf(QLatin1Char('/'), prefix.size());
        return QStringView(contents).mid(prefix.size(), slash - prefix.size()).toLongLong();
    }
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[])
{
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
    const int conversations = option(QStringLiteral("--conversations"), QStringLiteral("0")).toInt();
    const int contentsLength = option(QStringLiteral("--contents-length"), QStringLiteral("0")).toInt();
    if (controlPort <= 0 || count <= 0 || pingMs <= 0 || conversations < 0 || contentsLength < 0) {
        std::fprintf(stderr, "usage: realtime_flood --control-port P [--count N] [--ping-ms MS] [--conversations N] [--contents-length L]\n");
        return 2;
    }

    QNetworkAccessManager manager;
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(controlPort);
    const QString control = base + QStringLiteral("__peer/");
    call(manager, control + QStringLiteral("realtime/options"), QStringLiteral(R"({"pingInterval":%1,"pingTimeout":%1})").arg(pingMs).toUtf8());
    const int realtimePort = call(manager, control + QStringLiteral("realtime"))[QStringLiteral("port")].toInt();
    qputenv("TOVANEL_PROD_SOCKET_BASE_URL", QStringLiteral("http://127.0.0.1:%1/socket.io").arg(realtimePort).toUtf8());

    const auto storage = environment.openStorage();
    ConnectionState connection;
    WindowService window(nullptr);
    std::shared_ptr<NetworkClient> client;
    makeClient(&client);
    while (!client)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    NotificationViewModel viewModel(std::make_shared<SocketService>(), std::make_shared<NotificationService>(client, base),
                                    std::make_shared<AuthService>(client, base), storage, std::make_shared<SignInLinks>(storage),
                                    alertsFor(window, connection, storage), connection);
    viewModel.add(ConnectSocket{QStringLiteral("1001")});
    QElapsedTimer waiting;
    waiting.start();
    while (joins(manager, control) < 1) {
        if (waiting.elapsed() > 20000) {
            std::fprintf(stderr, "realtime_flood: the client did not join within 20 s\n");
            return 1;
        }
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }

    const long rssBeforeKb = maxRssKb();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer flooding;
    flooding.start();
    call(manager, control + QStringLiteral("realtime/flood"),
         QStringLiteral(R"({"count":%1,"conversations":%2,"contentsLength":%3})").arg(count).arg(conversations).arg(contentsLength).toUtf8());
    // Everything sent; give the handlers until nothing has moved for 5 s.
    qint64 last = -1;
    while (shown(viewModel) < count && shown(viewModel) != last) {
        last = shown(viewModel);
        QEventLoop pause;
        QTimer::singleShot(5000, &pause, &QEventLoop::quit);
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &pause, [&] {
            if (shown(viewModel) >= count)
                pause.quit();
        });
        check.start(20);
        pause.exec();
    }
    const qint64 elapsedMs = flooding.elapsed();
    const qint64 reached = shown(viewModel);
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("realtime flood events=%d conversations=%d contents_chars=%d shown=%lld lost=%lld rejoins=%d ping_ms=%d seconds=%.1f "
                "cpu_s=%.1f rows=%lld max_rss_kb=%ld\n",
                count, conversations == 0 ? 1 : conversations, contentsLength, reached, qint64(count) - reached, joins(manager, control) - 1,
                pingMs, elapsedMs / 1000.0, cpu, qint64(viewModel.state()->notifications.size()), maxRssKb());
    if (contentsLength > 0) {
        // What the agent may hold whatever the server sends: the messages read ahead, the one
        // being read and the one being handled, the rows at their cap, on top of where it began.
        const long ceilingKb = rssBeforeKb + long((SocketIoClient::maxInboxBytes + 4 * SocketIoClient::maxMessageBytes) / 1024)
                               + long(ConversationList::maxConversations) * 2;
        std::printf("realtime flood memory rss_before_kb=%ld max_rss_kb=%ld ceiling_kb=%ld within=%s\n", rssBeforeKb, maxRssKb(), ceilingKb,
                    maxRssKb() <= ceilingKb ? "yes" : "no");
    }
    viewModel.close();
    return 0;
}
