#include "platform/linux/xdg_autostart.h"

#include "core/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace {

// A string value of a desktop entry: backslash and the control characters are escaped, so
// no part of the value can start a line of its own.
QString escapeValue(const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

// One argument of an Exec key. Quoted only when it holds a reserved character, so a plain
// path reads exactly as the installed menu entry's Exec line; quoting escapes " ` $ and \.
// '%' is doubled in any case because a single one starts a field code.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    const bool quoted = std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return reserved.contains(c); });
    QString text = quoted ? QStringLiteral("\"") : QString();
    for (const QChar c : argument) {
        if (quoted && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            text += u'\\';
        text += c;
        if (c == u'%')
            text += u'%';
    }
    return quoted ? text + u'"' : text;
}

}  // namespace

std::unique_ptr<LaunchAtLogin> LaunchAtLogin::create(const PackageInfo& package, QString appPath)
{
    return std::make_unique<XdgAutostart>(package, std::move(appPath));
}

QString runningExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

XdgAutostart::XdgAutostart(PackageInfo package, QString appPath) : _package(std::move(package)), _appPath(std::move(appPath)) {}

QString XdgAutostart::_autostartFolder() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("autostart"));
}

QString XdgAutostart::entryPath() const
{
    return QDir(_autostartFolder()).filePath(_package.appId + QStringLiteral(".desktop"));
}

QString XdgAutostart::entry() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Icon=%2\n"
                          "Exec=%3\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeValue(_package.appName), escapeValue(_package.appId), escapeValue(execArgument(_appPath)));
}

// Earlier versions named their entry after the package; left behind, it would start the
// program a second time, maybe from a path that no longer holds it.
void XdgAutostart::_removeEntryOfEarlierVersions() const
{
    const QString earlier = QDir(_autostartFolder()).filePath(_package.packageName + QStringLiteral(".desktop"));
    if (earlier != entryPath() && QFileInfo::exists(earlier) && !QFile::remove(earlier))
        throw Failure(QStringLiteral("cannot remove %1").arg(earlier));
}

QCoro::Task<> XdgAutostart::enable()
{
    if (_appPath.isEmpty())
        throw Failure(QStringLiteral("the path of the running executable is unknown"));
    _removeEntryOfEarlierVersions();
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Failure(QStringLiteral("cannot create the folder of %1").arg(path));
    const QByteArray text = entry().toUtf8();
    // Every start enables; an entry that already says the same is left alone, which spares the
    // start-up a write and its flush to disk.
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
        co_return;
    // Written whole or not at all, so a session that starts meanwhile never reads half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    file.write(text);
    if (!file.commit())
        throw Failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    co_return;
}
