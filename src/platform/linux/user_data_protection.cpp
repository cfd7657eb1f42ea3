#include "platform/user_data_protection.h"

#include <QDir>
#include <QFileInfo>

std::shared_ptr<const UserDataProtection> UserDataProtection::forCurrentUser()
{
    // The file is mode 0600 in the user's own configuration folder: its rights protect it.
    return none();
}

QString secretFallbackFile(const QString& settingsFile)
{
    return QFileInfo(settingsFile).absoluteDir().filePath(QStringLiteral("secrets.json"));
}
