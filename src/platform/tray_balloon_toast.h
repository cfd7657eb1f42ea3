#pragma once

#include "platform/toast.h"

#include <QObject>
#include <QPointer>

// Shows the message on the tray icon, silently when the message asks for it; how a balloon
// is kept quiet differs per system.
void showTrayMessage(QSystemTrayIcon& tray, const ToastMessage& message);

// Toasts as the tray icon's own notification (QSystemTrayIcon::showMessage): the stand-in
// where the desktop shows no toasts of its own (a Linux desktop without a notification
// server, Windows without its toast runtime). Only the latest one can be on screen, so a
// click opens the latest link; balloons have no buttons.
class TrayBalloonToast : public QObject, public Toast {
    Q_OBJECT
public:
    TrayBalloonToast(FallbackTray tray, OnLink onLink);

    QCoro::Task<> show(ToastMessage message) override;
    // A balloon cannot be taken back; a later click on it opens nothing.
    QCoro::Task<> withdraw(QString tag, QString group) override;
    void withdrawAll() override;
    // The same as show, at once; fails when there is no tray icon to show it.
    void showNow(const ToastMessage& message);

private:
    FallbackTray _tray;
    OnLink _onLink;
    QPointer<QSystemTrayIcon> _connectedTray;
    QString _tag;
    QString _group;
    QString _link;
};
