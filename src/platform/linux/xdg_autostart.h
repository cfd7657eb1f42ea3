#pragma once

#include "platform/launch_at_login.h"

// Launch at login on a freedesktop.org desktop: an autostart entry
// $XDG_CONFIG_HOME/autostart/<package name>.desktop.
class XdgAutostart : public LaunchAtLogin {
public:
    XdgAutostart(QString appName, QString appPath, QString packageName);

    QCoro::Task<> enable() override;

    QString entryPath() const;
    // The entry's text.
    QString entry() const;

private:
    QString _appName;
    QString _appPath;
    QString _packageName;
};
