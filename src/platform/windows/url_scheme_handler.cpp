#include "platform/url_scheme_handler.h"

#include <QSettings>

QCoro::Task<bool> hasDefaultHandler(QString scheme)
{
    // A scheme the shell can open is a class marked "URL Protocol"; without one, ShellExecute
    // would put up its "find an app" dialog instead of failing. The user's own classes are
    // asked first: Windows merges them into HKEY_CLASSES_ROOT, Wine does not.
    for (const char* classes : {"HKEY_CURRENT_USER\\Software\\Classes\\", "HKEY_CLASSES_ROOT\\"}) {
        const QSettings schemeClass(QLatin1String(classes) + scheme, QSettings::NativeFormat);
        if (schemeClass.contains(QStringLiteral("URL Protocol")))
            co_return true;
    }
    co_return false;
}
