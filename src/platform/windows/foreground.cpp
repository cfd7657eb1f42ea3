#include "platform/foreground.h"

#include <QWidget>
#include <windows.h>

void takeForegroundForMenu(QWidget* menu)
{
    if (!menu)
        return;
    // Still inside the tray's click, so Windows grants the request.
    SetForegroundWindow(reinterpret_cast<HWND>(menu->winId()));
}
