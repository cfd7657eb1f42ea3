#include "platform/tray_balloon_toast.h"

#include <QSystemTrayIcon>

void showTrayMessage(QSystemTrayIcon& tray, const ToastMessage& message)
{
    // The trays of Linux desktops play no sound for their balloons: nothing to keep quiet.
    tray.showMessage(message.title, message.body, tray.icon());
}
