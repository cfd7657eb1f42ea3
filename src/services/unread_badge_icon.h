#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The tray and window icon with the number of unread conversations on it: a white figure on
// the badge colour at the top right, "9+" above nine. Drawn afresh at every size and pixel
// ratio the tray or the taskbar asks for, so the figure is never a scaled-down picture.
namespace UnreadBadgeIcon {
inline constexpr QColor badgeColour{0xFF, 0x63, 0x47};

// The figure the badge shows for a count above zero.
QString label(int count);
QIcon make(const QIcon& base, int count);
// The badge alone, as large as the picture: what Windows lays over the taskbar button.
QIcon badge(int count);
}  // namespace UnreadBadgeIcon
