#include "services/toast_throttle.h"

#include <limits>

ToastThrottle::ToastThrottle(std::chrono::milliseconds window, QObject* parent) : QObject(parent), _window(window)
{
    _clock.start();
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &ToastThrottle::_showDue);
}

void ToastThrottle::submit(qint64 conversation, std::function<void()> show)
{
    const qint64 now = _clock.elapsed();
    Entry& entry = _entries[conversation];
    if (!entry.pending && (!entry.shownAtMs || now - *entry.shownAtMs >= _window.count())) {
        entry.shownAtMs = now;
        show();
        return;
    }
    entry.pending = std::move(show);
    _armForEarliestPending();
}

void ToastThrottle::clear()
{
    _timer.stop();
    _entries.clear();
}

void ToastThrottle::_showDue()
{
    const qint64 now = _clock.elapsed();
    QList<std::function<void()>> due;
    for (Entry& entry : _entries) {
        if (entry.pending && now - entry.shownAtMs.value_or(0) >= _window.count()) {
            entry.shownAtMs = now;
            due.append(std::exchange(entry.pending, {}));
        }
    }
    _armForEarliestPending();
    for (const std::function<void()>& show : std::as_const(due))
        show();
}

void ToastThrottle::_armForEarliestPending()
{
    const qint64 now = _clock.elapsed();
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const Entry& entry : std::as_const(_entries))
        if (entry.pending)
            earliest = std::min(earliest, entry.shownAtMs.value_or(0) + _window.count());
    if (earliest == std::numeric_limits<qint64>::max())
        return _timer.stop();
    _timer.start(int(std::max<qint64>(0, earliest - now)));
}
