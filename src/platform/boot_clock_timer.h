#pragma once

#include <QObject>

#include <memory>

// A one-shot timer that keeps counting while the machine sleeps (a CLOCK_BOOTTIME timerfd on
// Linux, a waitable timer on Windows). QTimer runs on a clock that stands still during
// suspend, so a deadline that passed while asleep would only be noticed a whole period after
// waking; this one fires at wake-up, without any polling.
class BootClockTimer : public QObject {
    Q_OBJECT
public:
    explicit BootClockTimer(QObject* parent = nullptr);
    ~BootClockTimer() override;

    // (Re)arms the timer to fire once, `ms` milliseconds from now.
    void start(qint64 ms);
    void stop();
    bool isActive() const { return _isActive; }

signals:
    void timeout();

private:
    void _onExpired();

    struct SystemTimer;  // the system's timer and its notifier, per system
    std::unique_ptr<SystemTimer> _timer;
    bool _isActive = false;
};
