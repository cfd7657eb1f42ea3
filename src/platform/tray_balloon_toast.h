#pragma once

#include "platform/toast.h"

#include <QObject>
#include <QPointer>

// Shows the message on the tray icon, silently when the message asks for it; how a balloon
// is kept quiet differs per system.
void showTrayMessage(QSystemTrayIcon& tray, const ToastMessage& message);

// Toasts as the tray icon's own notification (QSystemTrayIcon::showMessage): what Windows
// shows as a notification, and the stand-in on a Linux desktop without a notification server.
// Only the latest one can be on screen, so a click opens the latest launch target, which
// stays inside the program.
class TrayBalloonToast : public QObject, public Toast {
    Q_OBJECT
public:
    explicit TrayBalloonToast(FallbackTray tray);

    QCoro::Task<> show(ToastMessage message) override;
    // A balloon cannot be taken back; a later click on it opens nothing.
    QCoro::Task<> withdraw(QString tag) override;
    // The same, at once; fails when there is no tray icon to show it.
    void showNow(const ToastMessage& message);

private:
    FallbackTray _tray;
    QPointer<QSystemTrayIcon> _connectedTray;
    QString _tag;
    Activation _activation;
};
