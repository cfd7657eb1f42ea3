#include "platform/log_folder.h"

#include "platform/package_info.h"

#include <QStandardPaths>

QString logFolder()
{
    // A windowed program has no console, so its lines would go nowhere. GenericDataLocation
    // is %LOCALAPPDATA% itself, whatever the application and organisation names are (the
    // App* locations append them), and it is known before the QApplication exists.
    const QString localAppData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (localAppData.isEmpty())
        return {};
    return localAppData + u'/' + PackageInfo::current().packageName + QStringLiteral("/logs");
}
