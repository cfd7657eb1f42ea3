#pragma once

#include "core/route_names.h"

#include <QString>
#include <QVariant>

#include <memory>

class AppViewModels;
class Navigator;
class QWidget;
class Services;

namespace Routes {

// The first screen after start-up, from the container's start-up results.
QString initialRoute(const Services& services);

// The page of a route: its screen inside the program's title bar. `argument` is the agent's
// user id as text when the login screen opens the notification screen, null otherwise.
QWidget* builder(const QString& route, const QVariant& argument, std::shared_ptr<Navigator> navigator, AppViewModels& viewModels);
}  // namespace Routes
