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

std::unique_ptr<Toast> Toast::create(const PackageInfo& package, FallbackTray fallbackTray)
{
    return std::make_unique<FreedesktopToast>(package.appName, package.appId, std::move(fallbackTray));
}

FreedesktopToast::FreedesktopToast(QString appName, QString desktopEntry, FallbackTray fallbackTray, QDBusConnection bus)
    : _appName(std::move(appName)), _desktopEntry(std::move(desktopEntry)), _bus(std::move(bus)), _balloon(std::move(fallbackTray))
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
    const bool readsMarkup = co_await _serverReadsMarkup();
    if (!self)
        co_return;
    const QString summary = readsMarkup ? message.title.toHtmlEscaped() : message.title;
    const QString body = readsMarkup ? message.body.toHtmlEscaped() : message.body;
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                       QStringLiteral("Notify"));
    // The launch target is not among the arguments: the server only learns of the action key.
    call << _appName << _ids.value(message.tag, 0u) << QString() << summary << body
         << QStringList{defaultAction, QStringLiteral("열기")}
         << hints(_desktopEntry, message.silent) << qint32(-1);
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
    _remember(message.tag, id.toUInt(), Activation{message.launchTarget, message.onActivated});
}

QCoro::Task<> FreedesktopToast::withdraw(QString tag)
{
    const uint id = _ids.value(tag, 0u);
    if (id == 0) {
        co_await _balloon.withdraw(tag);
        co_return;
    }
    _forget(id);
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // Whatever the server answers, the toast is gone for us; it may have closed it already.
    const QDBusPendingCall pending = _bus.asyncCall(call);
    co_await pending;
}

QCoro::Task<bool> FreedesktopToast::_serverReadsMarkup()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                             QStringLiteral("GetCapabilities"));
    const QDBusPendingCall pending = _bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
        && reply.arguments().constFirst().metaType().id() == QMetaType::QStringList)
        co_return reply.arguments().constFirst().toStringList().contains(QLatin1String("body-markup"));
    // A server that cannot say what it reads is treated as one that reads markup: escaped
    // text shows a stray entity at worst, unescaped text could show the customer's link.
    co_return true;
}

void FreedesktopToast::_onActionInvoked(uint id, const QString& actionKey)
{
    const auto target = _targets.constFind(id);
    if (actionKey != defaultAction || target == _targets.cend())
        return;
    target->run();
}

void FreedesktopToast::_onNotificationClosed(uint id, uint /*reason*/)
{
    _forget(id);
}

void FreedesktopToast::_remember(const QString& tag, uint id, Activation activation)
{
    const uint replaced = _ids.value(tag, 0u);
    if (replaced != 0 && replaced != id)
        _targets.remove(replaced);
    _ids.insert(tag, id);
    _targets.insert(id, std::move(activation));
}

void FreedesktopToast::_forget(uint id)
{
    _targets.remove(id);
    _ids.removeIf([id](const QHash<QString, uint>::iterator& entry) { return entry.value() == id; });
}
