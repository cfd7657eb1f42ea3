/*
 * Fills PackageInfo from the build's constants, which must follow its field order.
 */
#include "platform/package_info.h"

#include "build_info.h"

PackageInfo PackageInfo::current()
{
    return {build_info::appName, build_info::packageName, build_info::appId, build_info::version};
}
