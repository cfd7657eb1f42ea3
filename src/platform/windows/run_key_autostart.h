#pragma once

#include "platform/launch_at_login.h"

// Launch at login on Windows: a value under the user's Run key, named after the program,
// holding the quoted full path of the executable and the supervisor's argument.
class RunKeyAutostart : public LaunchAtLogin {
public:
    RunKeyAutostart(QString appName, QString appPath);

    QCoro::Task<> enable() override;

    // The user's Run key, as QSettings names it.
    static QString runKey();
    // The value's text: the path in Windows' separators, in quotes because it may hold spaces,
    // then superviseArgument.
    QString command() const;

private:
    QString _appName;
    QString _appPath;
};
