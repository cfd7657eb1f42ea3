/*
 * Shows toasts as tray balloons and remembers only the latest one's tag and activation. showNow
 * stores both before the balloon appears, and a later click on the icon's message runs whatever
 * activation is held at that moment.
 */
#include "platform/tray_balloon_toast.h"

#include "core/failure.h"
#include "core/fire_and_forget.h"
#include "platform/open_url.h"

#include <QSystemTrayIcon>

void Activation::run() const
{
    if (onActivated)
        onActivated();
    else if (!launchTarget.isEmpty())
        fireAndForget(openUrl(launchTarget), QStringLiteral("openUrl: "));
}

TrayBalloonToast::TrayBalloonToast(FallbackTray tray) : _tray(std::move(tray)) {}

QCoro::Task<> TrayBalloonToast::show(ToastMessage message)
{
    showNow(message);
    co_return;
}

QCoro::Task<> TrayBalloonToast::withdraw(QString tag)
{
    // An older toast's tag changes nothing, so the newer one's click still works.
    if (tag == _tag)
        _activation = {};
    co_return;
}

void TrayBalloonToast::showNow(const ToastMessage& message)
{
    QSystemTrayIcon* tray = _tray ? _tray() : nullptr;
    if (!tray)
        throw Failure(QStringLiteral("there is neither a notification server nor a tray icon"));
    // Connected once per icon: connecting again for each toast would run the action several times
    // per click.
    if (tray != _connectedTray) {
        if (_connectedTray)
            disconnect(_connectedTray, nullptr, this, nullptr);
        _connectedTray = tray;
        connect(tray, &QSystemTrayIcon::messageClicked, this, [this] { _activation.run(); });
    }
    _tag = message.tag;
    _activation = Activation{message.launchTarget, message.onActivated};
    showTrayMessage(*tray, message);
}
