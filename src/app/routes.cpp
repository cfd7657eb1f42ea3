#include "app/routes.h"

#include "services/services.h"

namespace Routes {

QString initialRoute(const Services& services)
{
    // Start-up that failed before the token check leaves nobody signed in.
    if (!services.isInitialized())
        return login;
    if (services.isUpdated() == VersionCheckStatus::needUpdate)
        return update;
    return services.isAuthValidated() ? notification : login;
}

}  // namespace Routes
