#include "app/dependency_injection.h"

#include "core/console.h"
#include "core/service_locator.h"
#include "services/login_status_service.h"
#include "services/remote_config_service.h"

QCoro::Task<> setupDependencyInjection()
{
    const auto remoteConfig = RemoteConfigService::instance();
    try {
        co_await remoteConfig->initialize();
        co_await remoteConfig->getValue();
    } catch (...) {
        // Without credentials or network the program must still open: the service stays
        // without a document, the version check then gives `failed` and the usual routes open.
        printFailure(QStringLiteral("RemoteConfigService initialize 실패: "));
    }
    ServiceLocator::instance().registerSingleton(remoteConfig);
    ServiceLocator::instance().registerSingleton(std::make_shared<LoginStatusService>());
}
