/*
 * Turns each message into a tray balloon and keeps its tag, group and link, which a later click or
 * withdrawal goes by.
 */
#include "platform/tray_balloon_toast.h"

#include "core/failure.h"

#include <QSystemTrayIcon>

TrayBalloonToast::TrayBalloonToast(FallbackTray tray, OnLink onLink) : _tray(std::move(tray)), _onLink(std::move(onLink)) {}

QCoro::Task<> TrayBalloonToast::show(ToastMessage message)
{
    showNow(message);
    co_return;
}

QCoro::Task<> TrayBalloonToast::withdraw(QString tag, QString group)
{
    // Withdrawing a toast that a later one has replaced leaves the later one's link working.
    if (tag == _tag && group == _group)
        _link.clear();
    co_return;
}

void TrayBalloonToast::withdrawAll()
{
    _link.clear();
}

void TrayBalloonToast::showNow(const ToastMessage& message)
{
    QSystemTrayIcon* tray = _tray ? _tray() : nullptr;
    if (!tray)
        throw Failure(QStringLiteral("there is neither a notification server nor a tray icon"));
    // One connection per tray icon: connecting at every message would open the link several times
    // per click. The handler reads `_link` when clicked.
    if (tray != _connectedTray) {
        if (_connectedTray)
            disconnect(_connectedTray, nullptr, this, nullptr);
        _connectedTray = tray;
        connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (!_link.isEmpty() && _onLink)
                _onLink(_link);
        });
    }
    _tag = message.tag;
    _group = message.group;
    _link = message.link;
    showTrayMessage(*tray, message);
}
