#include "platform/user_folders.h"

#include <QStandardPaths>

QString defaultInstallerFolder()
{
    // A download that can be fetched again is cache ($XDG_CACHE_HOME).
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/exe");
}
