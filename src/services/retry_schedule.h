#pragma once

#include "platform/boot_clock_timer.h"
#include "socketio/backoff.h"

#include <QObject>

#include <chrono>

class ConnectionState;

// The first delay doubles at each failure up to the longest.
struct RetryDelays {
    std::chrono::milliseconds first = std::chrono::seconds(5);
    std::chrono::milliseconds longest = std::chrono::minutes(5);
};

// When a routine that failed for want of a network tries again: 5 s, doubling up to 5 min,
// each delay jittered so that a server coming back is not hit by every client at once. The
// delay counts on the boot clock, so a retry that fell due during a sleep runs at wake-up;
// and one that is waiting runs at once when the connection comes back.
class RetrySchedule : public QObject {
    Q_OBJECT
public:
    // `connection` says when what was down came back.
    explicit RetrySchedule(ConnectionState& connection, RetryDelays delays = RetryDelays{}, QObject* parent = nullptr);

    // Arms the next retry unless one is already waiting.
    void retryLater();
    // The routine got an answer: the next failure starts again from the first delay.
    void succeeded();
    void cancel();
    bool isPending() const { return _timer.isActive(); }

signals:
    void due();

private:
    void _fireNow();

    Backoff _backoff;
    BootClockTimer _timer;
};
