#include "platform/user_folders.h"

#include <QStandardPaths>

QString defaultInstallerFolder()
{
    // %LOCALAPPDATA%, which Windows keeps to the user and does not roam to other PCs.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/exe");
}
