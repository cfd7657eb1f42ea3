#pragma once

#include "platform/toast.h"
#include "platform/tray_balloon_toast.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

// Toasts through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). A click on a toast is its "default" action, and each button one more action
// where the server shows actions; when the server reports one for a toast's id, the link kept
// here for it goes to the program. Without a server on the bus the tray balloon stands in.
// Each toast names our desktop entry, so the desktop shows it with the installed program's
// name and icon.
class FreedesktopToast : public QObject, public Toast {
    Q_OBJECT
public:
    FreedesktopToast(QString appName, QString desktopEntry, FallbackTray fallbackTray, OnLink onLink,
                     QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<> show(ToastMessage message) override;
    // CloseNotification for the tag's notification; the balloon's when it stood in.
    QCoro::Task<> withdraw(QString tag, QString group) override;
    // CloseNotification for every notification still open, each waited for, so that they go
    // out before a program that ends at once.
    void withdrawAll() override;

private slots:
    void _onActionInvoked(uint id, const QString& actionKey);
    void _onNotificationClosed(uint id, uint reason);

private:
    // What a toast's click and buttons open: action key -> the program's link.
    using Actions = QHash<QString, QString>;

    QCoro::Task<QStringList> _capabilities();
    void _remember(const QString& key, uint id, Actions actions);
    void _forget(uint id);
    QDBusMessage _closeCall(uint id) const;

    QString _appName;
    QString _desktopEntry;
    OnLink _onLink;
    QDBusConnection _bus;
    QHash<uint, Actions> _actions;  // notification id -> its actions
    QHash<QString, uint> _ids;      // group and tag -> notification id
    TrayBalloonToast _balloon;
};
