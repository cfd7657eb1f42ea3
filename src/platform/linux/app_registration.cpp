#include "platform/app_registration.h"

#include <QGuiApplication>

namespace AppRegistration {

void useApplicationId(const PackageInfo& package)
{
    // The desktop finds our name and icon through the installed entry (and Wayland's app id).
    QGuiApplication::setDesktopFileName(package.appId);
}

QCoro::Task<> registerForUser(PackageInfo /*package*/, QString /*executable*/)
{
    // The package's desktop entry names the program's links (x-scheme-handler/tovanel-agent),
    // and the notification server finds the entry by the application id.
    co_return;
}

}  // namespace AppRegistration
