#pragma once

#include "platform/launch_at_login.h"

#include <QStringList>

// What the session's systemd offers the program: whether the user's manager runs, and where it
// reads user units from.
struct SystemdUserSession {
    // The manager's private socket, there while it runs.
    QString managerSocket;
    // The folders of user units, in systemd's order: the first that holds a unit is the one used.
    QStringList unitFolders;

    static SystemdUserSession ofThisSession();
};

// Launch at login on a freedesktop.org desktop: an autostart entry
// $XDG_CONFIG_HOME/autostart/<app id>.desktop, named like the entry the package installs in
// the desktop's menu, so the session lists it as that program. Where the session has systemd
// and the package's user unit runs this very executable, the entry starts that unit, which
// restarts the program after a crash; elsewhere it starts the same Exec line as the menu.
class XdgAutostart : public LaunchAtLogin {
public:
    XdgAutostart(PackageInfo package, QString appPath, SystemdUserSession systemd = SystemdUserSession::ofThisSession());

    QCoro::Task<> enable() override;

    QString entryPath() const;
    // The entry's text.
    QString entry() const;
    // The user unit the entry starts, or empty where it starts the executable itself.
    QString systemdUnit() const;

private:
    QString _autostartFolder() const;
    QString _exec() const;
    void _removeEntryOfEarlierVersions() const;

    PackageInfo _package;
    QString _appPath;
    SystemdUserSession _systemd;
};
