#include "platform/keychain_secret_store.h"

#include <QCoro/QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

QCoro::Task<bool> systemHasSecretStore()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Asked after a failed call, which would have started a Secret Service the bus can start: a
    // name without an owner now means there is none, or none that can run.
    QDBusMessage question = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << QStringLiteral("org.freedesktop.secrets");
    const QDBusPendingCall pending = bus.asyncCall(question);
    const QDBusMessage answer = co_await pending;
    co_return answer.type() == QDBusMessage::ReplyMessage && answer.arguments().value(0).toBool();
}
