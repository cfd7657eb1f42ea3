#include "platform/linux/freedesktop_toast.h"

#include "core/failure.h"
#include "core/fire_and_forget.h"

#include <QCoro/QCoroDBus>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString defaultAction = QStringLiteral("default");
const QString clickLabel = QStringLiteral("열기");

// One toast per tag within its group.
QString keyOf(const QString& group, const QString& tag)
{
    return group + u'\n' + tag;
}

// The errors by which the bus says nobody serves notifications, as opposed to a server that
// answered with an error of its own.
bool meansNoServer(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
        return true;
    default:
        return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
               || error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
    }
}

// Names our desktop entry, so the desktop shows the installed name and icon, and asks for
// the sound of an instant message or for silence, as the agent chose.
QVariantMap hints(const QString& desktopEntry, bool silent)
{
    QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
    if (silent)
        hints.insert(QStringLiteral("suppress-sound"), true);
    else
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    return hints;
}

}  // namespace

std::unique_ptr<Toast> Toast::create(const PackageInfo& package, FallbackTray fallbackTray, OnLink onLink)
{
    return std::make_unique<FreedesktopToast>(package.appName, package.appId, std::move(fallbackTray), std::move(onLink));
}

FreedesktopToast::FreedesktopToast(QString appName, QString desktopEntry, FallbackTray fallbackTray, OnLink onLink, QDBusConnection bus)
    : _appName(std::move(appName)),
      _desktopEntry(std::move(desktopEntry)),
      _onLink(onLink),
      _bus(std::move(bus)),
      _balloon(std::move(fallbackTray), std::move(onLink))
{
    _bus.connect(notificationsService, notificationsPath, notificationsService, QStringLiteral("ActionInvoked"), this,
                 SLOT(_onActionInvoked(uint, QString)));
    _bus.connect(notificationsService, notificationsPath, notificationsService, QStringLiteral("NotificationClosed"), this,
                 SLOT(_onNotificationClosed(uint, uint)));
}

QCoro::Task<> FreedesktopToast::show(ToastMessage message)
{
    QPointer self(this);
    if (!_bus.isConnected()) {
        _balloon.showNow(message);
        co_return;
    }
    // Asked every time: the server may have been replaced by one that reads markup. The
    // customer's text must never become a link, a picture or formatting there.
    const QStringList capabilities = co_await _capabilities();
    if (!self)
        co_return;
    const bool readsMarkup = capabilities.isEmpty() || capabilities.contains(QLatin1String("body-markup"));
    const QString summary = readsMarkup ? message.title.toHtmlEscaped() : message.title;
    const QString body = readsMarkup ? message.body.toHtmlEscaped() : message.body;
    // The click is the default action; the buttons only where the server shows actions. Each
    // button's key is its link, which names a conversation and nothing secret.
    Actions actions{{defaultAction, message.link}};
    QStringList actionList{defaultAction, clickLabel};
    if (capabilities.contains(QLatin1String("actions"))) {
        for (const ToastButton& button : std::as_const(message.buttons)) {
            actions.insert(button.link, button.link);
            actionList << button.link << button.label;
        }
    }
    const QString key = keyOf(message.group, message.tag);
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService, QStringLiteral("Notify"));
    call << _appName << _ids.value(key, 0u) << QString() << summary << body << actionList << hints(_desktopEntry, message.silent) << qint32(-1);
    const QDBusPendingCall pending = _bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self)
        co_return;

    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError error(reply);
        if (!meansNoServer(error))
            throw Failure(QStringLiteral("the notification server refused the toast: %1").arg(error.message()));
        _balloon.showNow(message);
        co_return;
    }
    const QVariant id = reply.arguments().value(0);
    if (reply.arguments().size() != 1 || id.metaType().id() != QMetaType::UInt)
        throw Failure(QStringLiteral("the notification server answered Notify without an id"));
    _remember(key, id.toUInt(), std::move(actions));
}

QCoro::Task<> FreedesktopToast::withdraw(QString tag, QString group)
{
    const uint id = _ids.value(keyOf(group, tag), 0u);
    if (id == 0) {
        co_await _balloon.withdraw(tag, group);
        co_return;
    }
    _forget(id);
    // Whatever the server answers, the toast is gone for us; it may have closed it already.
    const QDBusPendingCall pending = _bus.asyncCall(_closeCall(id));
    co_await pending;
}

void FreedesktopToast::withdrawAll()
{
    _balloon.withdrawAll();
    const QList<uint> ids = _ids.values();
    _ids.clear();
    _actions.clear();
    for (const uint id : ids)
        _bus.call(_closeCall(id), QDBus::Block, 1000);
}

QDBusMessage FreedesktopToast::_closeCall(uint id) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    return call;
}

QCoro::Task<QStringList> FreedesktopToast::_capabilities()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                             QStringLiteral("GetCapabilities"));
    const QDBusPendingCall pending = _bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
        && reply.arguments().constFirst().metaType().id() == QMetaType::QStringList)
        co_return reply.arguments().constFirst().toStringList();
    // A server that cannot say what it reads is treated as one that reads markup (an empty
    // list): escaped text shows a stray entity at worst, unescaped text could show the
    // customer's link.
    co_return QStringList{};
}

void FreedesktopToast::_onActionInvoked(uint id, const QString& actionKey)
{
    const auto actions = _actions.constFind(id);
    if (actions == _actions.cend())
        return;
    const QString link = actions->value(actionKey);
    if (!link.isEmpty() && _onLink)
        _onLink(link);
}

void FreedesktopToast::_onNotificationClosed(uint id, uint /*reason*/)
{
    _forget(id);
}

void FreedesktopToast::_remember(const QString& key, uint id, Actions actions)
{
    const uint replaced = _ids.value(key, 0u);
    if (replaced != 0 && replaced != id)
        _actions.remove(replaced);
    _ids.insert(key, id);
    _actions.insert(id, std::move(actions));
}

void FreedesktopToast::_forget(uint id)
{
    _actions.remove(id);
    _ids.removeIf([id](const QHash<QString, uint>::iterator& entry) { return entry.value() == id; });
}
