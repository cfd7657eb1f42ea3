/*
 * Tracks backend and realtime reachability as two flags and announces changes through signals.
 * Reports pass through _update, which compares the state before and after. Separately, a timer
 * polls the time spent asleep and reports a wake when it has jumped.
 */
#include "services/connection_state.h"

#include "platform/time_asleep.h"

#include <QCoreApplication>

namespace {
constexpr int sleepCheckMs = 5000;
// Less than this is a scheduler hiccup, not a sleep.
constexpr qint64 shortestSleepMs = 2000;
}  // namespace

ConnectionState::ConnectionState() : _asleepClock(timeAsleepMs), _asleepAtLastCheck(timeAsleepMs())
{
    // Owned by the application, so that it goes with the event loop it runs on, before this
    // process-wide object is destroyed.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        _sleepCheck = new QTimer(application);
        connect(_sleepCheck, &QTimer::timeout, this, &ConnectionState::_checkForSleep);
        _sleepCheck->start(sleepCheckMs);
    }
}

void ConnectionState::setAsleepClock(AsleepClock clock)
{
    _asleepClock = std::move(clock);
    // Starts again from the new clock's reading, or the difference between two clocks could pass
    // for a sleep.
    _asleepAtLastCheck = _asleepClock();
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

ConnectionState& ConnectionState::instance()
{
    static ConnectionState state;
    return state;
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
