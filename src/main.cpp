#include "app/dependency_injection.h"
#include "app/routes.h"
#include "core/console.h"
#include "core/fire_and_forget.h"
#include "platform/launch_at_login.h"
#include "platform/package_info.h"
#include "services/services.h"
#include "services/window_service.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <cstdio>

namespace {

// From the window service on: single instance and window, dependency set-up, the
// container's one-time work, the first route.
QCoro::Task<> startUp()
{
    try {
        co_await WindowService::instance().initialize();
    } catch (...) {
        // Without the guard we cannot tell whether another copy runs; better not to run twice.
        printFailure(QStringLiteral("WindowService initialize failed: "));
        QApplication::exit(1);
        co_return;
    }
    try {
        co_await setupDependencyInjection();
        Services& services = Services::instance();
        co_await services.ensureInitialized();
        const QString route = Routes::initialRoute(services);
        std::printf("%s\n", qPrintable(QStringLiteral("first route: %1").arg(route)));
        std::fflush(stdout);
    } catch (...) {
        printFailure(QStringLiteral("start-up failed: "));
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    const PackageInfo package = PackageInfo::current();
    const auto launchAtLogin = LaunchAtLogin::create(package.appName, runningExecutablePath(), package.packageName);
    fireAndForget(launchAtLogin->enable(), QStringLiteral("launch at login failed: "));
    QApplication application(argc, argv);
    QApplication::setApplicationName(package.packageName);
    QApplication::setApplicationDisplayName(package.appName);
    QApplication::setApplicationVersion(package.version);
    QTimer::singleShot(0, [] { startUp(); });
    return QApplication::exec();
}
