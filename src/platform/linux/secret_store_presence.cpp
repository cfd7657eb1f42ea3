#include "platform/keychain_secret_store.h"

#include <QCoro/QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFuture>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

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
    const bool hasOwner = answer.type() == QDBusMessage::ReplyMessage && answer.arguments().value(0).toBool();
    co_return hasOwner;
}

void prepareSecretStore()
{
    // QtKeychain opens libsecret, and GLib's GIO and GObject with it, when its first job starts:
    // a few milliseconds of the dynamic loader on the UI thread, at the moment start-up waits on
    // the stored token. Opened here first, QtKeychain's own open only counts a reference. The
    // name and version are those QtKeychain asks for; where it is missing, nothing changes.
    static const bool started = [] {
        const QFuture<void> done = QtConcurrent::run([] { QLibrary(QStringLiteral("secret-1"), 0).load(); });
        Q_UNUSED(done);
        return true;
    }();
    Q_UNUSED(started);
}
