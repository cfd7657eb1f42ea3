#include "platform/hang_watchdog.h"

#include "platform/time_asleep.h"

#include <algorithm>

HangWatchdog::HangWatchdog(std::chrono::milliseconds limit, OnHang onHang, Clock awakeClock, QObject* parent)
    : QObject(parent),
      _limit(limit),
      // A few marks and looks per limit: a hang shows within a sixth of it more, and an idle
      // program wakes only a few times a minute for it.
      _lookEvery(std::max<std::chrono::milliseconds>(limit / 6, std::chrono::milliseconds(10))),
      _onHang(std::move(onHang)),
      _clock(awakeClock ? std::move(awakeClock) : Clock(awakeMs)),
      _lastTurnMs(_clock())
{
    _turn.setInterval(_lookEvery);
    connect(&_turn, &QTimer::timeout, this, [this] { _lastTurnMs.store(_clock()); });
    _turn.start();
    _thread = std::thread([this] { _watch(); });
}

HangWatchdog::~HangWatchdog()
{
    {
        const std::lock_guard lock(_mutex);
        _isEnding = true;
    }
    _wake.notify_all();
    _thread.join();
}

void HangWatchdog::_watch()
{
    std::unique_lock lock(_mutex);
    while (!_isEnding) {
        _wake.wait_for(lock, _lookEvery);
        if (_isEnding)
            return;
        const std::chrono::milliseconds unanswered(_clock() - _lastTurnMs.load());
        if (unanswered >= _limit) {
            lock.unlock();
            _onHang(unanswered);
            return;
        }
    }
}
