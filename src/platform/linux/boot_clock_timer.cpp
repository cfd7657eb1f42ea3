#include "platform/boot_clock_timer.h"

#include <QSocketNotifier>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

int createTimerFd()
{
    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    // Kernels older than 3.15 have no boot-time timerfd; the monotonic clock still times out.
    return fd >= 0 ? fd : timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

void arm(int fd, qint64 ms)
{
    itimerspec spec{};
    // A zero it_value would disarm the timer; the smallest delay stands for "now".
    const qint64 delayMs = ms > 0 ? ms : 0;
    spec.it_value.tv_sec = time_t(delayMs / 1000);
    spec.it_value.tv_nsec = long((delayMs % 1000) * 1'000'000 + (delayMs == 0 ? 1 : 0));
    timerfd_settime(fd, 0, &spec, nullptr);
}

}  // namespace

struct BootClockTimer::SystemTimer {
    int fd = -1;
    // Deleted before the descriptor is closed.
    std::unique_ptr<QSocketNotifier> notifier;

    ~SystemTimer()
    {
        notifier.reset();
        ::close(fd);
    }
};

BootClockTimer::BootClockTimer(QObject* parent) : QObject(parent), _timer(std::make_unique<SystemTimer>())
{
    _timer->fd = createTimerFd();
    if (_timer->fd < 0)
        qFatal("timerfd_create failed (errno %d)", errno);
    _timer->notifier = std::make_unique<QSocketNotifier>(qintptr(_timer->fd), QSocketNotifier::Read);
    connect(_timer->notifier.get(), &QSocketNotifier::activated, this, &BootClockTimer::_onExpired);
}

BootClockTimer::~BootClockTimer() = default;

void BootClockTimer::start(qint64 ms)
{
    _isActive = true;
    arm(_timer->fd, ms);
}

void BootClockTimer::stop()
{
    _isActive = false;
    const itimerspec disarmed{};
    timerfd_settime(_timer->fd, 0, &disarmed, nullptr);
}

void BootClockTimer::_onExpired()
{
    quint64 expirations = 0;
    // Non-blocking: nothing to read means the timer was re-armed or stopped meanwhile.
    if (::read(_timer->fd, &expirations, sizeof expirations) != sizeof expirations || !_isActive)
        return;
    _isActive = false;
    emit timeout();
}
