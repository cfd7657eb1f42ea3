#include "app/dependency_injection.h"
#include "app/routes.h"
#include "core/console.h"
#include "platform/package_info.h"
#include "services/services.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTimer>
#include <cstdio>

namespace {

// The start-up spine: dependency set-up, the container's one-time work, the first route.
QCoro::Task<> startUp()
{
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
    QApplication::quit();
}

}  // namespace

int main(int argc, char* argv[])
{
    const PackageInfo package = PackageInfo::current();
    QApplication application(argc, argv);
    QApplication::setApplicationName(package.packageName);
    QApplication::setApplicationDisplayName(package.appName);
    QApplication::setApplicationVersion(package.version);
    QTimer::singleShot(0, [] { startUp(); });
    return QApplication::exec();
}
