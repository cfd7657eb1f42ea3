/*
 * Registers the compiled-in resources on the first call; later calls do nothing.
 */
#include "platform/assets.h"

#include <QtGlobal>

void loadAssets()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(loaded);
}
