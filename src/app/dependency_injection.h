#pragma once

#include <QCoro/QCoroTask>

// Registers the process-wide singletons in the service locator.
QCoro::Task<> setupDependencyInjection();
