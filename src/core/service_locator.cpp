/*
 * Holds the one registry, built at the first instance() call.
 */
#include "core/service_locator.h"

ServiceLocator& ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

void ServiceLocator::reset()
{
    _singletons.clear();
}
