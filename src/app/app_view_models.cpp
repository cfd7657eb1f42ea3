#include "app/app_view_models.h"

#include "services/services.h"
#include "viewmodels/login_view_model.h"
#include "viewmodels/notification_view_model.h"
#include "viewmodels/update_view_model.h"

AppViewModels::AppViewModels(const Services& services, WindowService& windowService)
    : _services(services), _windowService(windowService)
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
        _login = std::make_unique<LoginViewModel>(_services.authService(), _services.localStorageService());
        if (_services.isAuthUnconfirmed())
            _login->confirmStoredTokenOnStart();
    }
    return *_login;
}

NotificationViewModel& AppViewModels::notification()
{
    if (!_notification)
        _notification = std::make_unique<NotificationViewModel>(_services.socketService(), _services.notificationService(),
                                                                _services.authService(), _services.localStorageService(),
                                                                _windowService);
    return *_notification;
}

UpdateViewModel& AppViewModels::update()
{
    if (!_update)
        _update = std::make_unique<UpdateViewModel>(std::make_shared<UpdaterService>());
    return *_update;
}
