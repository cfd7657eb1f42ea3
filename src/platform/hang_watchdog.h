#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Notices that the UI thread has stopped turning its event loop: a timer on the UI thread
// marks each turn, and a thread of its own looks at the marks. A hang is `limit` without a mark
// on a clock that stands still while the machine sleeps (awakeMs), so a night in suspend is
// not one. `onHang` runs once, on the watchdog's thread.
class HangWatchdog : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds defaultLimit{60};

    using OnHang = std::function<void(std::chrono::milliseconds unanswered)>;
    using Clock = std::function<qint64()>;

    // Made on the UI thread; the clock is read from both threads. Without one, awakeMs.
    HangWatchdog(std::chrono::milliseconds limit, OnHang onHang, Clock awakeClock = {}, QObject* parent = nullptr);
    ~HangWatchdog() override;

private:
    void _watch();

    const std::chrono::milliseconds _limit;
    const std::chrono::milliseconds _lookEvery;
    const OnHang _onHang;
    const Clock _clock;
    QTimer _turn;
    std::atomic<qint64> _lastTurnMs;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _isEnding = false;
    std::thread _thread;
};
