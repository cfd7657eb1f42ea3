#include "services/toast_throttle.h"

#include <utility>

ToastThrottle::ToastThrottle(std::chrono::milliseconds window, QObject* parent) : QObject(parent), _window(window)
{
    _clock.start();
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &ToastThrottle::_endWindows);
}

void ToastThrottle::submit(qint64 conversation, std::function<void()> show)
{
    const qint64 now = _clock.elapsed();
    const auto entry = _entries.find(conversation);
    // Its window may have ended while the event loop was busy, before the timer came.
    if (entry == _entries.end() || (!entry->pending && now - entry->shownAtMs >= _window.count()))
        return _show(conversation, now, show);
    entry->pending = std::move(show);
}

void ToastThrottle::clear()
{
    _timer.stop();
    _entries.clear();
    _shown.clear();
}

void ToastThrottle::_show(qint64 conversation, qint64 nowMs, const std::function<void()>& show)
{
    _entries.insert(conversation, Entry{nowMs, {}});
    _shown.push_back({conversation, nowMs});
    if (!_timer.isActive())
        _armForFirstWindow();
    show();
}

void ToastThrottle::_endWindows()
{
    const qint64 now = _clock.elapsed();
    QList<std::function<void()>> due;
    while (!_shown.empty() && now - _shown.front().atMs >= _window.count()) {
        const Shown ended = _shown.front();
        _shown.pop_front();
        const auto entry = _entries.find(ended.conversation);
        if (entry == _entries.end() || entry->shownAtMs != ended.atMs)
            continue;
        if (!entry->pending) {
            _entries.erase(entry);
            continue;
        }
        // The newest message kept meanwhile shows now, and opens the next window.
        entry->shownAtMs = now;
        _shown.push_back({ended.conversation, now});
        due.append(std::exchange(entry->pending, {}));
    }
    _armForFirstWindow();
    for (const std::function<void()>& show : std::as_const(due))
        show();
}

void ToastThrottle::_armForFirstWindow()
{
    if (_shown.empty())
        return _timer.stop();
    _timer.start(int(std::max<qint64>(0, _shown.front().atMs + _window.count() - _clock.elapsed())));
}
