#pragma once

#include <QString>

class Services;

namespace Routes {
inline const QString login = QStringLiteral("/login");
inline const QString notification = QStringLiteral("/notification");
inline const QString update = QStringLiteral("/update");

// The first screen after start-up, from the container's start-up results.
QString initialRoute(const Services& services);
}  // namespace Routes
