#include "platform/url_scheme_handler.h"

#include <QSettings>

QCoro::Task<bool> hasDefaultHandler(QString scheme)
{
    // A scheme the shell can open is a class under HKEY_CLASSES_ROOT marked "URL Protocol";
    // without one, ShellExecute would put up its "find an app" dialog instead of failing.
    const QSettings classes(QStringLiteral("HKEY_CLASSES_ROOT\\") + scheme, QSettings::NativeFormat);
    co_return classes.contains(QStringLiteral("URL Protocol"));
}
