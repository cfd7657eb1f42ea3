#pragma once

#include "platform/package_info.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// Starting the program when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;

    virtual QCoro::Task<> enable() = 0;

    // The implementation for the platform the program is built for, set up with the
    // program's names and the full path of the executable to start (no arguments).
    static std::unique_ptr<LaunchAtLogin> create(const PackageInfo& package, QString appPath);
};

// Full path of the running executable. Usable before the QApplication exists, which is when
// the entry sequence needs it.
QString runningExecutablePath();
