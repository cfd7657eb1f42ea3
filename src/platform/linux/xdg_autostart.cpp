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
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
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

// A word of a shell command line, in single quotes.
QString shellWord(const QString& word)
{
    QString text = word;
    return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The executable a unit file starts: the first word of its ExecStart line.
QString unitExecutable(const QString& unitPath)
{
    QFile unit(unitPath);
    if (!unit.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!unit.atEnd()) {
        const QString line = QString::fromUtf8(unit.readLine()).trimmed();
        if (line.startsWith(QLatin1String("ExecStart=")))
            return line.mid(int(qstrlen("ExecStart="))).section(u' ', 0, 0);
    }
    return {};
}

}  // namespace

SystemdUserSession SystemdUserSession::ofThisSession()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {runtime.isEmpty() ? QString() : runtime + QStringLiteral("/systemd/private"),
            {config + QStringLiteral("/systemd/user"), QStringLiteral("/etc/systemd/user"), QStringLiteral("/usr/local/lib/systemd/user"),
             QStringLiteral("/usr/lib/systemd/user")}};
}

std::unique_ptr<LaunchAtLogin> LaunchAtLogin::create(const PackageInfo& package, QString appPath)
{
    return std::make_unique<XdgAutostart>(package, std::move(appPath));
}

QString runningExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

XdgAutostart::XdgAutostart(PackageInfo package, QString appPath, SystemdUserSession systemd)
    : _package(std::move(package)), _appPath(std::move(appPath)), _systemd(std::move(systemd))
{
}

QString XdgAutostart::systemdUnit() const
{
    if (_appPath.isEmpty() || _systemd.managerSocket.isEmpty() || !QFileInfo::exists(_systemd.managerSocket))
        return {};
    const QString name = _package.appId + QStringLiteral(".service");
    for (const QString& folder : _systemd.unitFolders) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path))
            // A unit of someone else's making, or one for another copy of the program, would
            // not run this one.
            return unitExecutable(path) == _appPath ? name : QString();
    }
    return {};
}

QString XdgAutostart::_exec() const
{
    const QString unit = systemdUnit();
    if (unit.isEmpty())
        return execArgument(_appPath);
    // The user's manager may have been started without the session's display and bus (a
    // session that does not hand them over), and the program could not show itself; and where
    // the unit does not start (its restarts spent, say), the program starts as without systemd.
    const QString script = QStringLiteral("systemctl --user import-environment DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_SESSION_TYPE "
                                          "XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS; systemctl --user start %1 || exec %2")
                               .arg(unit, shellWord(_appPath));
    return QStringLiteral("/bin/sh -c ") + execArgument(script);
}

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
        .arg(escapeValue(_package.appName), escapeValue(_package.appId), escapeValue(_exec()));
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
