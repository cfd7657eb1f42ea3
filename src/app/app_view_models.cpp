/*
 * Builds the shared view models from the container's services and hands out references to them.
 * Each getter makes its object on the first call and returns the same one afterwards, so asking is
 * also what sets it up. The alert center is made before the notification view model, which shares
 * it. The destructor closes whatever was made, so the services must still be alive then.
 */
#include "app/app_view_models.h"

#include "platform/package_info.h"
#include "platform/toast.h"
#include "services/alert_center.h"
#include "services/config.h"
#include "services/notification_settings.h"
#include "services/services.h"
#include "services/window_service.h"
#include "viewmodels/login_view_model.h"
#include "viewmodels/notification_view_model.h"
#include "viewmodels/update_view_model.h"

AppViewModels::AppViewModels(const Services& services, WindowService& windowService, OnToastLink onToastLink)
    : _services(services), _windowService(windowService), _onToastLink(std::move(onToastLink))
{
}

AppViewModels::~AppViewModels()
{
    // Stops the refresh timer and drops the real-time connection before the services go.
    const auto closeIfMade = [](auto& viewModel) {
        if (viewModel)
            viewModel->close();
    };
    closeIfMade(_login);
    closeIfMade(_notification);
    closeIfMade(_update);
}

LoginViewModel& AppViewModels::login()
{
    if (!_login) {
        _login = std::make_unique<LoginViewModel>(_services.authService(), _services.localStorageService(), _services.connectionState());
        // Sits inside the creation branch, so the confirmation is asked for at most once however
        // many screens call this.
        if (_services.isAuthUnconfirmed())
            _login->confirmStoredTokenOnStart();
    }
    return *_login;
}

AlertCenter& AppViewModels::alerts()
{
    if (!_alerts) {
        WindowService& windowService = _windowService;
        // The tray icon is passed as a function, so it is looked up when called and not fixed
        // here, where it may still be null.
        auto toast = Toast::create(
            PackageInfo::current(), [&windowService] { return windowService.trayIcon(); }, _onToastLink);
        auto settings = std::make_shared<NotificationSettings>(_services.localStorageService()->store());
        _alerts = std::make_shared<AlertCenter>(_windowService, _services.connectionState(), std::move(toast), std::move(settings),
                                                AlertClock::system(), Config::reminderMinute());
    }
    return *_alerts;
}

NotificationViewModel& AppViewModels::notification()
{
    if (!_notification) {
        // Fills `_alerts`, which is handed over below; without this call the view model would get
        // a null pointer whenever nothing had asked for alerts before.
        alerts();
        _notification = std::make_unique<NotificationViewModel>(_services.socketService(), _services.notificationService(),
                                                                _services.authService(), _services.localStorageService(),
                                                                _services.signInLinks(), _alerts, _services.connectionState());
        // A link of ours that leads nowhere shows the list instead.
        WindowService& windowService = _windowService;
        QObject::connect(_notification.get(), &NotificationViewModel::linkLeadsNowhere, &windowService, &WindowService::showApp);
    }
    return *_notification;
}

UpdateViewModel& AppViewModels::update()
{
    if (!_update) {
        _update = std::make_unique<UpdateViewModel>(std::make_shared<UpdaterService>());
        // The installer takes the program away: nothing of this version stays in the system's
        // list of notifications.
        QObject::connect(_update.get(), &ViewModelBase::stateChanged, _update.get(), [this] {
            // alerts() makes the alert center if there is none, as when start-up led straight to
            // the update screen.
            if (_update->state()->status == UpdateStatus::loading)
                alerts().withdrawAll();
        });
    }
    return *_update;
}
