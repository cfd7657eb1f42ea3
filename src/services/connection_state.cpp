#include "services/connection_state.h"

#include "platform/system_wake_signal.h"
#include "platform/time_asleep.h"

#include <QCoreApplication>

namespace {
constexpr int sleepCheckMs = 5000;
// Less than this is a scheduler hiccup, not a sleep.
constexpr qint64 shortestSleepMs = 2000;
}  // namespace

ConnectionState::ConnectionState() : _asleepClock(timeAsleepMs), _asleepAtLastCheck(timeAsleepMs())
{
    _watchForWake();
}

ConnectionState::~ConnectionState()
{
    // In the program the application goes first and takes them along; a test's own state
    // goes while the application still runs, and takes them itself.
    delete _wakeSignal;
    delete _sleepCheck;
}

void ConnectionState::_watchForWake()
{
    // Owned by the application, so that they go with the event loop they run on, before the
    // container that holds this object is destroyed.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The clocks are compared until the system is known to tell of a wake itself.
    _compareClocks();
    _wakeSignal = new SystemWakeSignal(application);
    connect(_wakeSignal, &SystemWakeSignal::woke, this, &ConnectionState::reportWake);
    connect(_wakeSignal, &SystemWakeSignal::listening, this, [this] { delete _sleepCheck; });
}

void ConnectionState::_compareClocks()
{
    if (_sleepCheck)
        return;
    _sleepCheck = new QTimer(QCoreApplication::instance());
    connect(_sleepCheck, &QTimer::timeout, this, &ConnectionState::_checkForSleep);
    _sleepCheck->start(sleepCheckMs);
}

void ConnectionState::setAsleepClock(AsleepClock clock)
{
    _asleepClock = std::move(clock);
    _asleepAtLastCheck = _asleepClock();
    // A system that says later that it will tell of a wake must not end the comparison.
    if (_wakeSignal)
        disconnect(_wakeSignal, &SystemWakeSignal::listening, this, nullptr);
    _compareClocks();
}

void ConnectionState::_checkForSleep()
{
    const qint64 asleep = _asleepClock();
    // From 10000 to 12500 is a sleep; from 10000 to 11500 is not, and as the baseline moves
    // regardless, short gaps don't add up across checks.
    const bool slept = asleep - _asleepAtLastCheck >= shortestSleepMs;
    _asleepAtLastCheck = asleep;
    if (slept)
        reportWake();
}

void ConnectionState::reportWake()
{
    emit woke();
    emit restored();
}

void ConnectionState::reportBackendReachable(bool reachable)
{
    _update(_isBackendUnreachable, !reachable);
}

void ConnectionState::reportRealtimeUp(bool up)
{
    _update(_isRealtimeDown, !up);
}

// With both flags set, restored is emitted twice.
void ConnectionState::reset()
{
    _update(_isBackendUnreachable, false);
    _update(_isRealtimeDown, false);
}

void ConnectionState::_update(bool& flag, bool value)
{
    if (flag == value)
        return;
    const bool wasOffline = isOffline();
    // Set before any signal, so slots that ask isOffline() get the new answer.
    flag = value;
    if (wasOffline != isOffline())
        emit offlineChanged(isOffline());
    if (!value)
        emit restored();
}
