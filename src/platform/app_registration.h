#pragma once

#include "platform/package_info.h"

#include <QCoro/QCoroTask>
#include <QString>

// What the desktop must know of the program to show its notifications under its name and to
// hand its links (tovanel-agent://…) back to it.
namespace AppRegistration {

// Before any window: the process's application id, by which the system names its
// notifications and groups its windows (Windows' AppUserModelID, Wayland's app id).
void useApplicationId(const PackageInfo& package);

// At every start, as the launch at login is: the program's name and icon under its
// application id and its link scheme's handler, for this user, pointing at `executable`
// (an update moves it to a new folder). Where the system's package does it instead (a Linux
// desktop entry), nothing.
QCoro::Task<> registerForUser(PackageInfo package, QString executable);

}  // namespace AppRegistration
