#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace fake_notifications {
inline const QString service = QStringLiteral("org.freedesktop.Notifications");
inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace fake_notifications

// A notification server on the private session bus, on a connection of its own so every
// call really crosses the bus. Ids count up from 1; a call that replaces keeps the id.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };
    QList<Call> calls;
    QList<uint> ids;     // the id each call was answered with
    QList<uint> closed;  // ids asked to close
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notification-server"));

    bool start()
    {
        return bus.registerObject(fake_notifications::path, this, QDBusConnection::ExportAllSlots)
               && bus.registerService(fake_notifications::service);
    }

    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(fake_notifications::path, fake_notifications::service, name);
        signal.setArguments(arguments);
        bus.send(signal);
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        calls << Call{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout};
        ids << (replacesId != 0 ? replacesId : ++_lastId);
        return ids.last();
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint id) { closed << id; }

private:
    uint _lastId = 0;
};
