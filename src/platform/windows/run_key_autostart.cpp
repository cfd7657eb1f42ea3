#include "platform/windows/run_key_autostart.h"

#include "core/failure.h"
#include "platform/supervisor.h"

#include <QDir>
#include <QSettings>
#include <windows.h>

#include <string>

std::unique_ptr<LaunchAtLogin> LaunchAtLogin::create(const PackageInfo& package, QString appPath)
{
    // The installer is per user and unpackaged, so the Run key serves every installation.
    return std::make_unique<RunKeyAutostart>(package.appName, std::move(appPath));
}

QString runningExecutablePath()
{
    // Long paths included: the buffer grows until the whole path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(length)));
        buffer.resize(buffer.size() * 2);
    }
}

RunKeyAutostart::RunKeyAutostart(QString appName, QString appPath) : _appName(std::move(appName)), _appPath(std::move(appPath)) {}

QString RunKeyAutostart::runKey()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString RunKeyAutostart::command() const
{
    // Under the supervisor, which starts the program again after a crash or a hang.
    return u'"' + QDir::toNativeSeparators(_appPath) + QStringLiteral("\" ") + superviseArgument;
}

QCoro::Task<> RunKeyAutostart::enable()
{
    if (_appPath.isEmpty())
        throw Failure(QStringLiteral("the path of the running executable is unknown"));
    QSettings run(runKey(), QSettings::NativeFormat);
    // Every start enables; a value that already says the same is left alone.
    if (run.value(_appName).toString() == command())
        co_return;
    run.setValue(_appName, command());
    run.sync();
    if (run.status() != QSettings::NoError)
        throw Failure(QStringLiteral("cannot write the value %1 under %2").arg(_appName, runKey()));
    co_return;
}
