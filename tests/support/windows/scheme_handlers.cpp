/*
 * Registers each given scheme under the user's own registry classes on construction and removes
 * those scheme keys, with everything beneath them, on destruction, so the registration lasts as
 * long as the object.
 */
#include "support/scheme_handlers.h"

#include <QSettings>

// HKEY_CLASSES_ROOT shows the user's own classes merged over the machine's.
SchemeHandlers::SchemeHandlers(const QStringList& schemes) : _schemes(schemes)
{
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"), QSettings::NativeFormat);
    for (const QString& scheme : schemes) {
        classes.setValue(scheme + QStringLiteral("/URL Protocol"), QString());
    }
    classes.sync();
}

SchemeHandlers::~SchemeHandlers()
{
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"), QSettings::NativeFormat);
    for (const QString& scheme : _schemes)
        classes.remove(scheme);
}
