#pragma once

#include <QColor>

// The program's blue, named once for every screen: its buttons, links, rings and the focus on
// a card. The unread badge's red is the tray icon's (UnreadBadgeIcon::badgeColour), which the
// cards share.
namespace Theme {
inline constexpr QColor accent{0x00, 0x98, 0xE5};
// A pressed accent button.
inline constexpr QColor accentPressed{0x00, 0x84, 0xC7};
}  // namespace Theme
