// The conversation screen with lists of 100, 1000, 10000 and 100000 rows, painted each time as the
// agent would see it: opening the screen, taking a fetched list, the idle measuring of its cards,
// scrolling through it, and a live message moving a row from the bottom to the top.
#include "bench_environment.h"
#include "core/service_locator.h"
#include "platform/key_value_store.h"
#include "sample_conversations.h"
#include "services/login_status_service.h"
#include "services/window_service.h"
#include "viewmodels/login_view_model.h"
#include "viewmodels/notification_view_model.h"
#include "views/notification/notification_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

class StayingNavigator : public Navigator {
public:
    void pushAndRemoveAll(const QString&) override {}
};

// Keeps the size of the last toast's body: what would go to the notification server.
class MeasuringToast : public Toast {
public:
    explicit MeasuringToast(qsizetype& bodyChars) : _bodyChars(bodyChars) {}
    QCoro::Task<> show(ToastMessage message) override
    {
        _bodyChars = message.body.size();
        co_return;
    }
    QCoro::Task<> withdraw(QString, QString) override { co_return; }
    void withdrawAll() override {}

private:
    qsizetype& _bodyChars;
};

class Fixture : public NotificationViewModel {
public:
    Fixture(std::shared_ptr<NotificationService> service, WindowService& window, ConnectionState& connection,
            std::shared_ptr<LocalStorageService> storage, std::unique_ptr<Toast> toast = std::make_unique<SilentToast>())
        : NotificationViewModel(std::make_shared<SocketService>(), std::move(service), nullptr, storage, std::make_shared<SignInLinks>(storage),
                                alertsFor(window, connection, storage, std::move(toast)), connection)
    {
    }
    void load(int rows)
    {
        QList<std::shared_ptr<NotificationModel>> list;
        for (int i = 0; i < rows; ++i)
            list.append(makeRow(i));
        publish({NotificationStateKind::notificationState, std::move(list)});
    }
};

double ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct LiveMessages {
    double meanMs = 0;
    double maxMs = 0;
};

// Until the list has measured every card in its idle slices: a fetched list's one-off work,
// not what a live message costs.
void waitForMeasuring(CardListView* list)
{
    while (list->isMeasuring())
        QCoreApplication::processEvents();
}

// `count` live messages, each moving the last row to the top and followed by a paint.
LiveMessages timeLiveMessages(Fixture& viewModel, QListView* list, int count)
{
    LiveMessages times;
    QElapsedTimer timer;
    timer.start();
    for (int round = 1; round <= count; ++round) {
        QElapsedTimer one;
        one.start();
        viewModel.add(ReceiveNotification{payloadFor(*viewModel.state()->notifications.last(), round), QStringLiteral("1001")});
        QCoreApplication::processEvents();
        (void)list->viewport()->grab();
        times.maxMs = std::max(times.maxMs, ms(one));
    }
    times.meanMs = ms(timer) / count;
    return times;
}

}  // namespace

int main(int argc, char* argv[])
{
    BenchEnvironment environment;
    QApplication application(argc, argv);
    const auto storage = environment.openStorage();
    ConnectionState connection;
    const SignInLinks signInLinks(storage);
    WindowService window(nullptr);

    // The screen asks for the list and the real-time connection once it is shown; both go to
    // this loopback port, which takes connections and never answers, so neither disturbs the
    // rows that the benchmark puts in place.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
    qputenv("TOVANEL_PROD_SOCKET_BASE_URL", (silentUrl + "socket.io").toUtf8());
    qputenv("TOVANEL_PROD_REALTOR_BASE_URL", silentUrl.toUtf8());
    std::shared_ptr<NetworkClient> client;
    createNetworkClient().then([&client](std::shared_ptr<NetworkClient> made) { client = std::move(made); });
    while (!client)
        QCoreApplication::processEvents();
    LoginViewModel loginViewModel(nullptr, storage, connection);
    const auto navigator = std::make_shared<StayingNavigator>();

    for (const int rows : {100, 1000, 10000, 100000}) {
        Fixture viewModel(std::make_shared<NotificationService>(client, silentUrl), window, connection, storage);
        viewModel.load(rows);
        QElapsedTimer timer;

        timer.start();
        NotificationView view(viewModel, loginViewModel, connection, signInLinks, navigator, QStringLiteral("1001"));
        view.resize(WindowService::windowSize);
        view.show();
        QCoreApplication::processEvents();
        (void)view.grab();
        const double openMs = ms(timer);
        QCoreApplication::processEvents();  // the screen's start-up requests go out

        CardListView* list = view.listView();
        timer.start();
        viewModel.load(rows);
        (void)list->viewport()->grab();
        const double fetchMs = ms(timer);
        timer.start();
        waitForMeasuring(list);
        const double measureMs = ms(timer);

        QScrollBar* scroll = list->verticalScrollBar();
        const int steps = 50;
        double scrollMax = 0;
        timer.start();
        for (int step = 1; step <= steps; ++step) {
            QElapsedTimer one;
            one.start();
            scroll->setValue(scroll->maximum() * step / steps);
            (void)list->viewport()->grab();
            scrollMax = std::max(scrollMax, ms(one));
        }
        const double scrollMs = ms(timer) / steps;

        scroll->setValue(0);
        const LiveMessages merges = timeLiveMessages(viewModel, list, 100);
        std::printf("list rows=%d open_ms=%.1f fetch_ms=%.1f scroll_ms_per_step=%.2f scroll_max_ms=%.2f merge_ms=%.2f merge_max_ms=%.2f "
                    "measure_ms=%.1f\n",
                    rows, openMs, fetchMs, scrollMs, scrollMax, merges.meanMs, merges.maxMs, measureMs);
        std::fflush(stdout);
        viewModel.close();
    }

    // One customer's message of 1 kB, 1 MB and 5 MB at the top of 1000 rows: what it costs to
    // take it in, to paint the screen with it, and to take the live messages that follow it
    // (each lays the list out again). None of these may grow with the message's length.
    for (const int chars : {1'000, 1'000'000, 5'000'000}) {
        qsizetype toastChars = 0;
        Fixture viewModel(std::make_shared<NotificationService>(client, silentUrl), window, connection, storage,
                          std::make_unique<MeasuringToast>(toastChars));
        NotificationView view(viewModel, loginViewModel, connection, signInLinks, navigator, QStringLiteral("1001"));
        view.resize(WindowService::windowSize);
        view.show();
        QCoreApplication::processEvents();
        (void)view.grab();
        QCoreApplication::processEvents();  // the screen's start-up requests go out
        viewModel.load(1000);
        CardListView* list = view.listView();
        (void)list->viewport()->grab();
        waitForMeasuring(list);

        QJsonObject payload = payloadFor(*viewModel.state()->notifications.last(), 0);
        payload[QStringLiteral("contents")] = QStringLiteral("매물 문의드립니다. ").repeated(chars / 10 + 1).left(chars);
        QElapsedTimer timer;
        timer.start();
        viewModel.add(ReceiveNotification{payload, QStringLiteral("1001")});
        QCoreApplication::processEvents();
        (void)list->viewport()->grab();
        const double receiveMs = ms(timer);
        const qsizetype longToastChars = toastChars;

        const int paints = 3;
        timer.start();
        for (int paint = 0; paint < paints; ++paint)
            (void)list->viewport()->grab();
        const double paintMs = ms(timer) / paints;

        // Few enough that the long card stays on screen.
        const LiveMessages later = timeLiveMessages(viewModel, list, 3);
        std::printf("long_message chars=%d receive_ms=%.1f paint_ms=%.2f later_merge_ms=%.2f later_merge_max_ms=%.2f toast_chars=%lld\n", chars,
                    receiveMs, paintMs, later.meanMs, later.maxMs, static_cast<long long>(longToastChars));
        std::fflush(stdout);
        viewModel.close();
    }
    return 0;
}
