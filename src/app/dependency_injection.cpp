#include "app/dependency_injection.h"

#include "core/service_locator.h"
#include "services/login_status_service.h"

QCoro::Task<> setupDependencyInjection()
{
    ServiceLocator::instance().registerSingleton(std::make_shared<LoginStatusService>());
    co_return;
}
