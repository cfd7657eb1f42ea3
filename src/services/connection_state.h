#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class SystemWakeSignal;

// Whether the agent is cut off: the backend did not answer, or the real-time connection is
// down. The screens show it; every routine that retries on a backoff listens for its
// `restored` to try again at once instead of waiting out its delay. The service container
// owns the program's one and hands it to whoever reports to it or listens; tests make their own.
class ConnectionState : public QObject {
    Q_OBJECT
public:
    ConnectionState();
    ~ConnectionState() override;

    bool isOffline() const { return _isBackendUnreachable || _isRealtimeDown; }
    bool isBackendUnreachable() const { return _isBackendUnreachable; }
    bool isRealtimeDown() const { return _isRealtimeDown; }

    // Any answer of the backend, good or bad, means it is reachable.
    void reportBackendReachable(bool reachable);
    void reportRealtimeUp(bool up);
    // Back to the state of a fresh start, for a new session.
    void reset();
    // The machine woke from sleep: whatever was waiting to be retried runs now.
    void reportWake();

    // Tests stand in for the system's clocks; the clocks are then compared, whatever the
    // system can say.
    using AsleepClock = std::function<qint64()>;
    void setAsleepClock(AsleepClock clock);

signals:
    void offlineChanged(bool isOffline);
    // Something that was down came back, or the machine woke: a good moment for every
    // pending retry.
    void restored();
    // After a sleep; what was sent meanwhile reached nobody.
    void woke();

private:
    void _update(bool& flag, bool value);
    void _watchForWake();
    void _compareClocks();
    void _checkForSleep();

    bool _isBackendUnreachable = false;
    bool _isRealtimeDown = false;
    // Where the system does not tell of a wake: a Qt timer stands still while the machine
    // sleeps, so it fires shortly after waking, and the time asleep it then finds grown says a
    // sleep happened.
    QPointer<QTimer> _sleepCheck;
    QPointer<SystemWakeSignal> _wakeSignal;
    AsleepClock _asleepClock;
    qint64 _asleepAtLastCheck = 0;
};
