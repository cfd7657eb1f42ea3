#include "platform/app_registration.h"

#include "core/app_link.h"
#include "core/failure.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>

#include <windows.h>
#include <shobjidl.h>

namespace {

const QString classes = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\");

// Writes the values under the key, leaving alone those that already say the same.
void writeValues(const QString& key, const QList<std::pair<QString, QString>>& values)
{
    QSettings settings(key, QSettings::NativeFormat);
    bool changed = false;
    for (const auto& [name, value] : values) {
        if (settings.contains(name) && settings.value(name).toString() == value)
            continue;
        settings.setValue(name, value);
        changed = true;
    }
    if (!changed)
        return;
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Failure(QStringLiteral("cannot write under %1").arg(key));
}

QString quoted(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

}  // namespace

namespace AppRegistration {

void useApplicationId(const PackageInfo& package)
{
    // Not the path-style id the shell would make up from the executable's folder: each version
    // installs to a folder of its own, and the notifications would change hands at every update.
    SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<const wchar_t*>(package.appId.utf16()));
    QGuiApplication::setDesktopFileName(package.appId);
}

QCoro::Task<> registerForUser(PackageInfo package, QString executable)
{
    if (executable.isEmpty())
        throw Failure(QStringLiteral("the path of the running executable is unknown"));
    // The installer puts the icon beside the program, under the program's name.
    const QFileInfo program(executable);
    const QString icon = program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".ico");
    // Under the application id, the name and the icon the notifications show.
    writeValues(classes + QStringLiteral("AppUserModelId\\") + package.appId,
                {{QStringLiteral("DisplayName"), package.appName}, {QStringLiteral("IconUri"), QDir::toNativeSeparators(icon)}});
    // The handler of our links: a click on a toast starts this program with the link, and a
    // running copy takes it over the single-instance guard.
    const QString scheme = classes + QString(AppLink::scheme);
    writeValues(scheme, {{QStringLiteral("Default"), QStringLiteral("URL:") + package.appName}, {QStringLiteral("URL Protocol"), QString()}});
    writeValues(scheme + QStringLiteral("\\DefaultIcon"), {{QStringLiteral("Default"), quoted(executable) + QStringLiteral(",0")}});
    writeValues(scheme + QStringLiteral("\\shell\\open\\command"),
                {{QStringLiteral("Default"), quoted(executable) + QStringLiteral(" \"%1\"")}});
    co_return;
}

}  // namespace AppRegistration
