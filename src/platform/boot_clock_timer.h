#pragma once

#include <QObject>

class QSocketNotifier;

// A one-shot timer that keeps counting while the machine sleeps (Linux CLOCK_BOOTTIME through
// a timerfd). QTimer runs on the monotonic clock, which stands still during suspend, so a
// deadline that passed while asleep would only be noticed a whole period after waking; this
// one fires at wake-up, without any polling.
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

    int _fd = -1;
    QSocketNotifier* _notifier = nullptr;
    bool _isActive = false;
};
