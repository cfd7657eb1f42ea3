#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

// Starting the program when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    virtual QCoro::Task<> enable() = 0;

    // The implementation for the platform the program is built for, set up with the
    // user-visible name, the full path of the executable to start (no arguments) and the
    // package name.
    static std::unique_ptr<LaunchAtLogin> create(QString appName, QString appPath, QString packageName);
};

// Full path of the running executable. Usable before the QApplication exists, which is when
// the entry sequence needs it.
QString runningExecutablePath();
