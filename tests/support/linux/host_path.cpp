/*
 * Returns paths unchanged, since tests and host programs share one file system.
 */
#include "support/host_tools.h"

QString host_tools::hostPath(const QString& path)
{
    return path;
}
