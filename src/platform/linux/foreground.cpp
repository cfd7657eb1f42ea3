#include "platform/foreground.h"

void takeForegroundForMenu(QWidget* /*menu*/)
{
    // X11 and Wayland give a popup menu the pointer grab it needs; nothing to ask for.
}
