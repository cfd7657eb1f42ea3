/*
 * Chooses the first route from the start-up results and turns route names into screens inside a
 * title bar. The view models come from AppViewModels, which makes them on first request, so
 * building a screen can also create the view models behind it. The notification screen asks for
 * two, its own and the login one.
 */
#include "app/routes.h"

#include "app/app_view_models.h"
#include "core/failure.h"
#include "core/navigator.h"
#include "services/alert_center.h"
#include "services/services.h"
#include "views/login/login_view.h"
#include "views/notification/notification_view.h"
#include "views/settings/notification_settings_view.h"
#include "views/update/update_view.h"
#include "views/widgets/title_bar_wrapper_widget.h"

namespace Routes {

QString initialRoute(const Services& services)
{
    // Start-up that failed before the token check leaves nobody signed in.
    if (!services.isInitialized())
        return login;
    // Tested before the token, so an agent with a valid login still gets the update screen when an
    // update is needed.
    if (services.isUpdated() == VersionCheckStatus::needUpdate)
        return update;
    return services.isAuthValidated() ? notification : login;
}

namespace {

QWidget* screenOf(const QString& route, const QVariant& argument, std::shared_ptr<Navigator> navigator, AppViewModels& viewModels)
{
    if (route == login)
        return new LoginView(viewModels.login(), std::move(navigator));
    if (route == notification) {
        std::optional<QString> userId;
        // Named routes come with a null argument, which leaves `userId` empty; a replacement can
        // carry the id.
        if (argument.isValid() && !argument.isNull())
            userId = argument.toString();
        const Services& services = viewModels.services();
        return new NotificationView(viewModels.notification(), viewModels.login(), services.connectionState(), *services.signInLinks(),
                                    std::move(navigator), userId);
    }
    if (route == update)
        return new UpdateView(&viewModels.update());
    if (route == settings)
        return new NotificationSettingsView(viewModels.alerts().settings(), std::move(navigator));
    // Reached by a name with no branch above, so a new route needs its branch here too.
    throw Failure(QStringLiteral("there is no route %1").arg(route));
}

}  // namespace

QWidget* builder(const QString& route, const QVariant& argument, std::shared_ptr<Navigator> navigator, AppViewModels& viewModels)
{
    return new TitleBarWrapperWidget(screenOf(route, argument, std::move(navigator), viewModels));
}

}  // namespace Routes
