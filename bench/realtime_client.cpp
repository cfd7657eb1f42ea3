// The C++ side of the real-time benchmark: receives a flood of "NOTIFICATION" events through
// SocketService, reads each into a NotificationSocketResponse as the program does, and prints
// throughput, CPU per event, latency percentiles and peak memory.
#include "models/notification_model.h"
#include "services/socket_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Wall time rather than a monotonic timer, because arrivals are subtracted from the sentAtUs stamp
// each event carries, so both must count from the same epoch.
qint64 wallClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// User plus system time of the whole process, so work on other threads counts too. 2 s and 500000
// us come out as 2500000.
qint64 cpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval& t) { return qint64(t.tv_sec) * 1'000'000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Waits in a nested event loop, so other events are still handled meanwhile. A failed request or a
// body that is not a JSON object gives an empty object, from which a port reads as 0.
QJsonObject getJson(QNetworkAccessManager& manager, const QUrl& url)
{
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Deletion is deferred to a later event loop pass, so the reply can still be read below.
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// The two "first" fields are set by the first event, and the size of latenciesUs doubles as the
// count of events received.
struct Measurement {
    int expected = 0;
    QList<qint64> latenciesUs;
    qint64 firstArrivalUs = 0;
    qint64 cpuAtFirstUs = 0;
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
    };
    const int controlPort = option(QStringLiteral("--control-port"), QString()).toInt();
    Measurement measurement;
    measurement.expected = option(QStringLiteral("--count"), QStringLiteral("20000")).toInt();
    measurement.latenciesUs.reserve(measurement.expected);
    // A missing or non-numeric value has become 0 by now, so it ends here as well.
    if (controlPort <= 0 || measurement.expected <= 0) {
        std::fprintf(stderr, "usage: realtime_client --control-port P [--count N]\n");
        return 2;
    }

    QNetworkAccessManager manager;
    const QString control = QStringLiteral("http://127.0.0.1:%1/__peer/").arg(controlPort);
    const int realtimePort = getJson(manager, QUrl(control + QStringLiteral("realtime")))[QStringLiteral("port")].toInt();

    SocketService service;
    service.connect(QStringLiteral("http://127.0.0.1:%1/socket.io").arg(realtimePort), {QStringLiteral("1")}, [&](const QJsonObject& payload) {
        // Taken before the payload is read, so an event's latency leaves out its own parsing,
        // while the CPU figure includes it.
        const qint64 arrivedUs = wallClockUs();
        if (measurement.latenciesUs.isEmpty()) {
            measurement.firstArrivalUs = arrivedUs;
            measurement.cpuAtFirstUs = cpuUs();
        }
        const NotificationSocketResponse response = NotificationSocketResponse::fromJson(payload);
        Q_UNUSED(response);
        // A double holds microseconds since the epoch exactly: about 1.8e15, below 2^53 (about
        // 9e15).
        measurement.latenciesUs.append(arrivedUs - qint64(payload[QStringLiteral("sentAtUs")].toDouble()));
        if (measurement.latenciesUs.size() == measurement.expected)
            QCoreApplication::quit();
    });
    bool flooded = false;
    service.socket()->on(QStringLiteral("connect"), [&](const QJsonArray&) {
        // A reconnect can raise "connect" again; a second flood would upset the count.
        if (std::exchange(flooded, true))
            return;
        QNetworkRequest request(QUrl(control + QStringLiteral("realtime/flood")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        manager.post(request, QStringLiteral(R"({"count":%1})").arg(measurement.expected).toUtf8())->setParent(&manager);
    });
    QTimer::singleShot(60000, &application, [] {
        std::fprintf(stderr, "realtime_client: the events did not all arrive within 60 s\n");
        QCoreApplication::exit(1);
    });
    if (const int status = QCoreApplication::exec(); status != 0)
        return status;

    // At least 1, since a single event may begin and end within one microsecond and the rate
    // divides by this.
    const qint64 elapsedUs = std::max<qint64>(1, wallClockUs() - measurement.firstArrivalUs);
    const qint64 cpuSpentUs = cpuUs() - measurement.cpuAtFirstUs;
    QList<qint64> sorted = measurement.latenciesUs;
    std::sort(sorted.begin(), sorted.end());
    // With 20000 events, 0.50 picks index 10000. The cap keeps p = 1 inside the list, which is
    // never empty here: status 0 needs all expected events.
    const auto percentile = [&](double p) { return sorted[std::min<qsizetype>(sorted.size() - 1, qsizetype(p * sorted.size()))]; };
    const int count = measurement.expected;
    std::printf("realtime client=cpp events=%d events_per_s=%.1f cpu_us_per_event=%.1f p50_us=%lld p99_us=%lld max_rss_kb=%ld\n", count,
                count * 1e6 / double(elapsedUs), double(cpuSpentUs) / count, percentile(0.50), percentile(0.99), maxRssKb());
    service.disconnect();
    return 0;
}
