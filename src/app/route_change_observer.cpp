/*
 * Sends a visitor who is not signed in to the login route, deciding at the push but acting through
 * the attached navigator on a later turn of the event loop.
 */
#include "app/route_change_observer.h"

#include "app/route_navigator.h"
#include "app/routes.h"
#include "core/service_locator.h"
#include "services/login_status_service.h"

#include <QTimer>

void RouteChangeObserver::didPush(const QString& route, const QString& previousRoute)
{
    Q_UNUSED(previousRoute);
    const bool isLoggedIn = ServiceLocator::instance().get<LoginStatusService>()->value()->isLoggedIn;
    // Login is exempt, so the redirect's own push does not start another.
    if (route == Routes::update || route == Routes::login || isLoggedIn)
        return;
    // After the frame: the pushed screen may be built once before "/login" replaces it.
    QTimer::singleShot(0, [observer = weak_from_this()] {
        // The observer or its navigator may be gone before the timer fires.
        const auto self = observer.lock();
        if (!self)
            return;
        if (const auto navigator = self->_navigator.lock())
            navigator->pushAndRemoveAll(Routes::login);
    });
}
