/*
 * Puts one screen at a time in a window placed for a small display and checks that its lowest
 * control can be seen whole. init builds the services and view models the screens need, and the
 * data function crosses the screens with the display sizes. The test then makes the screen, shows
 * it, waits for its content and only then measures. The views are given view models that the
 * fixture owns, so the window lives inside the test body and is gone before cleanup takes those
 * down.
 */
#include "platform/package_info.h"
#include "services/alert_center.h"
#include "services/connection_state.h"
#include "services/notification_settings.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/test_environment.h"
#include "viewmodels/login_view_model.h"
#include "viewmodels/notification_view_model.h"
#include "viewmodels/update_view_model.h"
#include "views/login/login_view.h"
#include "views/notification/notification_view.h"
#include "views/settings/notification_settings_view.h"
#include "views/update/update_view.h"
#include "views/widgets/title_bar_wrapper_widget.h"

#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

const QString recentPath = QStringLiteral("/api/v1/message/chat/notifications/recent");

// Ignores a request to replace the current route, so the screen being measured stays where it is
// whatever its view model reports.
class StayingNavigator : public Navigator {
public:
    void pushAndRemoveAll(const QString&) override {}
};

// The update screen with its tallest message, without running an update.
class FailedUpdateViewModel : public UpdateViewModel {
public:
    FailedUpdateViewModel() : UpdateViewModel(std::make_shared<UpdaterService>())
    {
        publish(UpdateState::failure(QStringLiteral("업데이트 취소:\n설치하기를 취소하였습니다.")));
    }
};

// What the window has of a screen of `physical` pixels at `percent` scaling, in the window's
// own pixels: the screen less a taskbar that is 40 pixels high at 100 % and scales with the rest.
QRect usableArea(QSize physical, int percent)
{
    // Both results are cut to whole pixels, so the area is never larger than the real one.
    // 1366x768 at 150 % gives 1366 / 1.5 = 910 wide and (768 - 60) / 1.5 = 472 high; 1280x800 at
    // 200 % leaves 640x360.
    const double scale = percent / 100.0;
    return {0, 0, int(physical.width() / scale), int((physical.height() - 40 * scale) / scale)};
}

}  // namespace

// Every screen in the program's window on the small screens agents have, at the scalings
// Windows offers them: the window keeps to the usable area and what does not fit scrolls.
class TestWindowFit : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::shared_ptr<LocalStorageService> _storage;
    std::shared_ptr<NotificationSettings> _settings;
    std::unique_ptr<ConnectionState> _connection;
    std::shared_ptr<SignInLinks> _signInLinks;
    std::unique_ptr<WindowService> _windowService;
    std::unique_ptr<LoginViewModel> _loginViewModel;
    std::unique_ptr<NotificationViewModel> _notificationViewModel;
    std::unique_ptr<FailedUpdateViewModel> _updateViewModel;
    std::shared_ptr<StayingNavigator> _navigator = std::make_shared<StayingNavigator>();

    // The returned widget has no parent yet, so the caller has to place it in one. A name that
    // matches none of the comparisons gets the update screen.
    QWidget* _makeScreen(const QString& screen)
    {
        if (screen == QLatin1String("login"))
            return new LoginView(*_loginViewModel, _navigator);
        if (screen == QLatin1String("list") || screen == QLatin1String("side bar")) {
            // Scripted before the view exists, so a request for the recent notifications finds an
            // empty list whenever it comes.
            _peer->scriptJson("GET", recentPath, 200, envelope("1000", QJsonArray{}));
            return new NotificationView(*_notificationViewModel, *_loginViewModel, *_connection, *_signInLinks, _navigator, "1001");
        }
        if (screen == QLatin1String("settings"))
            return new NotificationSettingsView(*_settings, _navigator);
        // UpdateView gets a bare pointer, so this member keeps the view model alive until cleanup,
        // when the window has gone.
        _updateViewModel = std::make_unique<FailedUpdateViewModel>();
        return new UpdateView(_updateViewModel.get());
    }

private slots:
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        // Set before init makes the first SocketService, so the peer's address is in place by
        // then.
        qputenv("TOVANEL_PROD_SOCKET_BASE_URL", _peer->socketUrl().toUtf8());
    }

    void init()
    {
        _peer->reset();
        _storage = testEnvironment().startFresh();
        _settings = std::make_shared<NotificationSettings>(_storage->store());
        const auto client = awaitTask(createNetworkClient());
        const auto auth = std::make_shared<AuthService>(client, _peer->baseUrl());
        _connection = std::make_unique<ConnectionState>();
        _signInLinks = std::make_shared<SignInLinks>(_storage);
        // This service is never initialized here: it only serves the AlertCenter, while the test
        // shows a window of its own.
        _windowService = std::make_unique<WindowService>(nullptr);
        _loginViewModel = std::make_unique<LoginViewModel>(auth, _storage, *_connection);
        _notificationViewModel = std::make_unique<NotificationViewModel>(
            std::make_shared<SocketService>(), std::make_shared<NotificationService>(client, _peer->baseUrl()), auth, _storage, _signInLinks,
            std::make_shared<AlertCenter>(*_windowService, *_connection, Toast::create(PackageInfo::current(), nullptr, nullptr), _settings),
            *_connection, RetryDelays{100ms, 500ms});
    }

    void cleanup()
    {
        // Users go before what they refer to. The notification view model was built on the
        // connection state and, through its AlertCenter, on the window service; the login view
        // model uses the connection state too.
        _notificationViewModel.reset();
        _loginViewModel.reset();
        _updateViewModel.reset();
        _windowService.reset();
        _connection.reset();
    }

    void everyScreenFitsTheUsableArea_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("lowest");
        QTest::addColumn<QRect>("available");
        const std::pair<const char*, const char*> screens[] = {
            {"login", "kakaoLink"}, {"list", "browseItems"}, {"side bar", "versionDisplay"}, {"settings", "sound"}, {"update", "supportLink"},
        };
        // At 100 % the areas are 760 and 728 pixels high, enough for the normal 647. At 150 % and
        // 200 % they run from 493 down to 344, so the window has to shrink.
        const std::pair<QSize, int> scalings[] = {
            {{1280, 800}, 100}, {{1280, 800}, 150}, {{1280, 800}, 200}, {{1366, 768}, 100}, {{1366, 768}, 150}, {{1366, 768}, 200},
        };
        for (const auto& [screen, lowest] : screens) {
            for (const auto& [physical, percent] : scalings) {
                QTest::addRow("%s %dx%d %d%%", screen, physical.width(), physical.height(), percent)
                    << screen << lowest << usableArea(physical, percent);
            }
        }
    }

    // The window is placed and filled as at start-up; the screen's lowest control must be
    // reachable whole, by scrolling where the screen does not fit, and at the normal size
    // nothing scrolls, so the screen looks as it always has.
    void everyScreenFitsTheUsableArea()
    {
        QFETCH(QString, screen);
        QFETCH(QString, lowest);
        QFETCH(QRect, available);
        QWidget window;
        // Without a frame, geometry() covers the whole window, so the check against the usable
        // area leaves no border out.
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(WindowService::placeWindow(available));
        auto* routes = new QStackedWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(routes);
        routes->addWidget(new TitleBarWrapperWidget(_makeScreen(screen)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (screen == QLatin1String("list") || screen == QLatin1String("side bar"))
            QTRY_COMPARE(_notificationViewModel->state()->kind, NotificationStateKind::notificationState);
        if (screen == QLatin1String("side bar")) {
            auto* view = window.findChild<NotificationView*>();
            view->openSideBar();
            auto* bar = view->findChild<QWidget*>(QStringLiteral("sideBar"));
            // The bar is in place when its right edge meets the view's. Measured sooner, its
            // lowest control could still lie partly outside the window.
            QTRY_COMPARE(bar->x() + bar->width(), view->width());
        }

        // The minimum height of a layout can force a top-level window to grow, so it is checked
        // besides the geometry the window ended up with.
        QVERIFY2(window.minimumSizeHint().height() <= available.height(), qPrintable(QString::number(window.minimumSizeHint().height())));
        QVERIFY(available.contains(window.geometry()));
        const bool isNormalSize = window.size() == WindowService::windowSize;

        auto* control = window.findChild<QWidget*>(lowest);
        QVERIFY(control);
        // Climbs to the nearest enclosing scroll area and scrolls that one only. If there is none,
        // the loop ends at the window and the control has to be visible as it stands.
        for (QWidget* above = control->parentWidget(); above; above = above->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(above)) {
                area->ensureWidgetVisible(control, 0, 0);
                break;
            }
        }
        // Whole, not cut off by the area or the window, and neither it nor what is laid out
        // with it squeezed together.
        QVERIFY2(control->height() >= control->sizeHint().height(), qPrintable(QString::number(control->height())));
        // A control can keep its own height while its neighbours are squeezed, so the parent that
        // lays them out is held to its minimum as well.
        QWidget* column = control->parentWidget();
        QVERIFY2(column->height() >= column->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("%1 < %2").arg(column->height()).arg(column->minimumSizeHint().height())));
        // The visible region is in the control's own coordinates and leaves out what its ancestors
        // clip. A hidden control has an empty region and fails here.
        QCOMPARE(control->visibleRegion().boundingRect(), control->rect());
        QVERIFY(window.rect().contains(QRect(control->mapTo(&window, QPoint()), control->size())));
        for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
            QVERIFY(!area->horizontalScrollBar()->isVisible());
            if (isNormalSize)
                QVERIFY(!area->verticalScrollBar()->isVisible());
        }
    }
};

TOVANEL_TEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
