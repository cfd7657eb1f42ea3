#include "app/app.h"

#include "app/app_view_models.h"
#include "app/route_change_observer.h"
#include "app/route_navigator.h"
#include "app/routes.h"
#include "app/splash_view.h"
#include "app/start_failure_view.h"
#include "core/app_link.h"
#include "core/fire_and_forget.h"
#include "core/startup_trace.h"
#include "services/alert_center.h"
#include "services/services.h"
#include "services/window_service.h"
#include "viewmodels/notification_view_model.h"
#include "views/widgets/title_bar_wrapper_widget.h"

#include <QApplication>
#include <QDebug>
#include <QLocale>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Pages on white, the toolkit's standard blue as the accent of selections and focus.
void applyTheme()
{
    QPalette palette = QApplication::palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x21, 0x96, 0xF3));
    QApplication::setPalette(palette);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace

App::App(WindowService& windowService, Services& services) : App(windowService)
{
    start(services);
}

App::App(WindowService& windowService) : _windowService(windowService)
{
    QWidget* window = _windowService.window();
    _root = new QStackedWidget(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_root);
    _root->addWidget(new SplashView);

    connect(&_windowService, &WindowService::trayActivated, this, &App::_onTrayActivated);
    connect(&_windowService, &WindowService::linkReceived, this, &App::openLink);
    connect(&_windowService, &WindowService::ending, this, &App::_withdrawNotifications);
    // Started by a click on a toast (Windows starts the program with the toast's link).
    if (!_windowService.launchLink().isEmpty())
        openLink(_windowService.launchLink());
}

void App::start(Services& services)
{
    fireAndForget(_initializeApp(services), QStringLiteral("_initializeApp: "));
}

App::~App()
{
    // The screens go before the view models they point to.
    delete _root;
    _navigator.reset();
}

QWidget* App::currentScreen() const
{
    auto* page = qobject_cast<TitleBarWrapperWidget*>(_root->currentWidget());
    return page ? page->child() : _root->currentWidget();
}

QCoro::Task<> App::_initializeApp(Services& services)
{
    QPointer self(this);
    co_await services.ensureInitialized();
    if (!self)
        co_return;
    // One state change: the container, the first route and the end of loading together.
    _services.set(&services);
    _initialRoute.set(Routes::initialRoute(services));
    _isLoading = false;
    _build();
}

void App::_build()
{
    QWidget* splash = _root->currentWidget();
    if (_services.get()->isInitialized())
        _buildApplication();
    else
        _buildStartFailure();
    _root->removeWidget(splash);
    splash->deleteLater();
    traceStartup("first screen made");
    emit loaded();
    if (!_pendingLink.isEmpty())
        _followLink(std::exchange(_pendingLink, QString()));
}

void App::_buildApplication()
{
    applyTheme();
    QPointer self(this);
    _viewModels = std::make_unique<AppViewModels>(*_services.get(), _windowService, [self](const QString& link) {
        if (self)
            self->openLink(link);
    });
    _connectAlerts(_viewModels->alerts());
    AppViewModels* viewModels = _viewModels.get();
    auto builder = [viewModels](const QString& route, const QVariant& argument, std::shared_ptr<Navigator> navigator) {
        return Routes::builder(route, argument, std::move(navigator), *viewModels);
    };
    _navigator = std::make_shared<RouteNavigator>(_root, std::move(builder));
    _navigator->setObserver(std::make_shared<RouteChangeObserver>());
    // One line per screen change, so a console log shows where the agent went.
    connect(_navigator.get(), &RouteNavigator::currentRouteChanged, this,
            [](const QString& route) { qInfo().noquote() << QStringLiteral("route: %1").arg(route); });
    _navigator->start(_initialRoute.get());
}

void App::_connectAlerts(AlertCenter& alerts)
{
    // The tray's "방해 금지" and the settings are one choice, whichever the agent uses.
    NotificationSettings& settings = alerts.settings();
    _windowService.setDoNotDisturbChecked(settings.isDoNotDisturb());
    connect(&_windowService, &WindowService::doNotDisturbToggled, &settings, &NotificationSettings::setDoNotDisturb);
    connect(&settings, &NotificationSettings::changed, this,
            [this, &settings] { _windowService.setDoNotDisturbChecked(settings.isDoNotDisturb()); });
    connect(&_windowService, &WindowService::windowOpenedByAgent, &alerts, &AlertCenter::windowOpenedByAgent);
}

void App::_buildStartFailure()
{
    // Without local storage no screen can keep a login; say so instead of showing a login
    // that could not be remembered.
    auto* page = new TitleBarWrapperWidget(new StartFailureView);
    _root->addWidget(page);
    _root->setCurrentWidget(page);
}

void App::openLink(const QString& link)
{
    if (_isLoading) {
        _pendingLink = link;
        return;
    }
    _followLink(link);
}

void App::_followLink(const QString& text)
{
    const std::optional<AppLink> link = AppLink::parse(text);
    // Without the application (start-up failed) there is only the window to show.
    if (!link || !_viewModels) {
        if (!link)
            qWarning().noquote() << QStringLiteral("App.openLink: not a link of this program: %1").arg(text.left(200));
        return _windowService.showApp();
    }
    if (link->action == AppLink::Action::showList)
        return _windowService.showApp();
    _viewModels->notification().add(OpenConversationLink{*link});
}

void App::_withdrawNotifications()
{
    if (_viewModels)
        _viewModels->alerts().withdrawAll();
}

void App::_onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Qt reports presses; a release never reaches us. A secondary press needs nothing
    // from us: the menu is the tray icon's own, and the tray opens it.
    if (reason == QSystemTrayIcon::Trigger)
        _windowService.showApp();
}
