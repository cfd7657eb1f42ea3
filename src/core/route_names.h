#pragma once

#include <QString>

// The names of the screens, which view models and screens navigate by; app/ maps each to
// its page.
namespace Routes {
inline const QString login = QStringLiteral("/login");
inline const QString notification = QStringLiteral("/notification");
inline const QString update = QStringLiteral("/update");
inline const QString settings = QStringLiteral("/settings");
}  // namespace Routes
