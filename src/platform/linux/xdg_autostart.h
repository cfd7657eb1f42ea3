#pragma once

#include "platform/launch_at_login.h"

// Launch at login on a freedesktop.org desktop: an autostart entry
// $XDG_CONFIG_HOME/autostart/<app id>.desktop, named like the entry the package installs in
// the desktop's menu and starting the same Exec line, so the session lists it as that program.
class XdgAutostart : public LaunchAtLogin {
public:
    XdgAutostart(PackageInfo package, QString appPath);

    QCoro::Task<> enable() override;

    QString entryPath() const;
    // The entry's text.
    QString entry() const;

private:
    QString _autostartFolder() const;
    void _removeEntryOfEarlierVersions() const;

    PackageInfo _package;
    QString _appPath;
};
