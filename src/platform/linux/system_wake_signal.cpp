#include "platform/system_wake_signal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString logind = QStringLiteral("org.freedesktop.login1");
}

// logind says PrepareForSleep(true) before a suspend and PrepareForSleep(false) after the
// resume; only the second is a wake.
struct SystemWakeSignal::SystemListener : public QObject {
    Q_OBJECT
public:
    explicit SystemListener(SystemWakeSignal* wakeSignal) : _owner(wakeSignal) {}

public slots:
    void prepareForSleep(bool sleeping)
    {
        if (!sleeping)
            emit _owner->woke();
    }

private:
    SystemWakeSignal* _owner;
};

SystemWakeSignal::SystemWakeSignal(QObject* parent) : QObject(parent), _listener(std::make_unique<SystemListener>(this))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Subscribed before asking who owns the name, so that no signal falls between the two.
    const bool subscribed = bus.connect(logind, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                                        QStringLiteral("PrepareForSleep"), _listener.get(), SLOT(prepareForSleep(bool)));
    if (!subscribed)
        return;
    // Asked without waiting: the first screen should not wait on the system bus.
    QDBusMessage question = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << logind;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<bool> answer = *watcher;
        if (answer.isValid() && answer.value())
            emit listening();
    });
}

SystemWakeSignal::~SystemWakeSignal() = default;

#include "system_wake_signal.moc"
