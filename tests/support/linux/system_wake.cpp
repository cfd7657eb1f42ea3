#include "support/system_wake.h"

#include <QDBusConnection>
#include <QDBusMessage>

// A connection of its own owns logind's name, so that its signals come from "logind" for the
// program's connection to the same bus.
struct SystemWakeStandIn::Stand {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("fake-logind"));
    bool ownsName = false;

    ~Stand() { QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind")); }

    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        bus.send(signal);
    }
};

SystemWakeStandIn::SystemWakeStandIn() : _stand(std::make_unique<Stand>())
{
    _stand->ownsName = _stand->bus.isConnected() && _stand->bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

SystemWakeStandIn::~SystemWakeStandIn() = default;

bool SystemWakeStandIn::isReady() const
{
    return _stand->ownsName;
}

void SystemWakeStandIn::sleepAndWake()
{
    _stand->prepareForSleep(true);
    _stand->prepareForSleep(false);
}
