#include "services/retry_schedule.h"

#include "services/connection_state.h"

#include <QRandomGenerator>

namespace {
constexpr double jitter = 0.5;
}  // namespace

RetrySchedule::RetrySchedule(ConnectionState& connection, RetryDelays delays, QObject* parent)
    : QObject(parent),
      _backoff(delays.first.count(), delays.longest.count(), jitter, [] { return QRandomGenerator::global()->generateDouble(); })
{
    connect(&_timer, &BootClockTimer::timeout, this, &RetrySchedule::due);
    connect(&connection, &ConnectionState::restored, this, [this] {
        if (isPending())
            _fireNow();
    });
}

void RetrySchedule::retryLater()
{
    if (!isPending())
        _timer.start(_backoff.duration());
}

void RetrySchedule::succeeded()
{
    _timer.stop();
    _backoff.reset();
}

void RetrySchedule::cancel()
{
    _timer.stop();
}

void RetrySchedule::_fireNow()
{
    // Stopped before the signal, so a slot calling `retryLater()` finds nothing pending and can
    // arm again.
    _timer.stop();
    emit due();
}
