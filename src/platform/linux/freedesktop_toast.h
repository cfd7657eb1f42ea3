#pragma once

#include "platform/toast.h"
#include "platform/tray_balloon_toast.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

// Toasts through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Each toast has one "default" action; when the user clicks the toast the
// server reports that action for the toast's id and the launch target kept here for that id
// is opened. Without a server on the bus the tray balloon stands in. Each toast names our
// desktop entry, so the desktop shows it with the installed program's name and icon.
class FreedesktopToast : public QObject, public Toast {
    Q_OBJECT
public:
    FreedesktopToast(QString appName, QString desktopEntry, FallbackTray fallbackTray,
                     QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<> show(ToastMessage message) override;
    // CloseNotification for the tag's notification; the balloon's when it stood in.
    QCoro::Task<> withdraw(QString tag) override;

private slots:
    void _onActionInvoked(uint id, const QString& actionKey);
    void _onNotificationClosed(uint id, uint reason);

private:
    QCoro::Task<bool> _serverReadsMarkup();
    void _remember(const QString& tag, uint id, Activation activation);
    void _forget(uint id);

    QString _appName;
    QString _desktopEntry;
    QDBusConnection _bus;
    QHash<uint, Activation> _targets;  // notification id -> what its click does
    QHash<QString, uint> _ids;      // tag -> notification id
    TrayBalloonToast _balloon;
};
