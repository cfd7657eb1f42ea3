#include "platform/linux/xdg_autostart.h"

#include "core/failure.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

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

// One argument of an Exec key, quoted so that spaces and the reserved characters of a path
// stay part of it; '%' is doubled because a single one starts a field code.
QString quoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        if (c == u'%')
            quoted += u'%';
    }
    return quoted + u'"';
}

}  // namespace

std::unique_ptr<LaunchAtLogin> LaunchAtLogin::create(QString appName, QString appPath, QString packageName)
{
    return std::make_unique<XdgAutostart>(std::move(appName), std::move(appPath), std::move(packageName));
}

QString runningExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

XdgAutostart::XdgAutostart(QString appName, QString appPath, QString packageName)
    : _appName(std::move(appName)), _appPath(std::move(appPath)), _packageName(std::move(packageName))
{
}

QString XdgAutostart::entryPath() const
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/%1.desktop").arg(_packageName));
}

QString XdgAutostart::entry() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeValue(_appName), escapeValue(quoteExecArgument(_appPath)));
}

QCoro::Task<> XdgAutostart::enable()
{
    if (_appPath.isEmpty())
        throw Failure(QStringLiteral("the path of the running executable is unknown"));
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
