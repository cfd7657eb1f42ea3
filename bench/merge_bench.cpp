// The cost of one real-time merge and one read through the notification view model, the
// published state included, for lists of 100, 1000, 10000 and 100000 rows.
#include "bench_environment.h"
#include "core/service_locator.h"
#include "platform/key_value_store.h"
#include "sample_conversations.h"
#include "services/login_status_service.h"
#include "services/window_service.h"
#include "viewmodels/notification_view_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A view model whose list holds `rows` rows, loaded as a fetch would publish them.
class Fixture : public NotificationViewModel {
public:
    Fixture(WindowService& window, ConnectionState& connection, std::shared_ptr<LocalStorageService> storage)
        : NotificationViewModel(std::make_shared<SocketService>(), nullptr, nullptr, storage, std::make_shared<SignInLinks>(storage),
                                alertsFor(window, connection, storage), connection)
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

}  // namespace

int main(int argc, char* argv[])
{
    BenchEnvironment environment;
    QApplication application(argc, argv);
    const auto storage = environment.openStorage();
    ConnectionState connection;
    WindowService window(nullptr);

    for (const int rows : {100, 1000, 10000, 100000}) {
        Fixture viewModel(window, connection, storage);
        viewModel.load(rows);
        const int rounds = 2000;
        // Always the last row: the longest search, and every row moves down by one.
        QList<QJsonObject> payloads;
        QElapsedTimer timer;
        qint64 mergeNs = 0;
        qint64 readNs = 0;
        for (int round = 0; round < rounds; ++round) {
            const QJsonObject payload = payloadFor(*viewModel.state()->notifications.last(), round);
            timer.start();
            viewModel.add(ReceiveNotification{payload, QStringLiteral("1001")});
            mergeNs += timer.nsecsElapsed();
            const auto read = viewModel.state()->notifications.last();
            timer.start();
            viewModel.add(ReadNotification{read});
            readNs += timer.nsecsElapsed();
            if (round % 100 == 0)
                QCoreApplication::processEvents();
        }
        std::printf("merge rows=%d ns_per_merge=%lld ns_per_read=%lld\n", rows, mergeNs / rounds, readNs / rounds);
    }
    return 0;
}
