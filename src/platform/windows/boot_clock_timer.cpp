#include "platform/boot_clock_timer.h"

#include <QWinEventNotifier>
#include <windows.h>

// A waitable timer with a relative due time runs on the interrupt clock, which keeps counting
// while the machine sleeps; when the time passed during sleep it is signalled at wake-up.
struct BootClockTimer::SystemTimer {
    HANDLE handle = nullptr;
    // When the armed deadline falls, on the tick count, which also counts time asleep.
    ULONGLONG dueTick = 0;
    // Deleted before the handle is closed.
    std::unique_ptr<QWinEventNotifier> notifier;

    ~SystemTimer()
    {
        notifier.reset();
        CloseHandle(handle);
    }
};

BootClockTimer::BootClockTimer(QObject* parent) : QObject(parent), _timer(std::make_unique<SystemTimer>())
{
    // Auto-reset: the wait that reports the expiry also clears it, so it is reported once.
    _timer->handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (!_timer->handle)
        qFatal("CreateWaitableTimerExW failed (error %lu)", GetLastError());
    _timer->notifier = std::make_unique<QWinEventNotifier>(_timer->handle);
    connect(_timer->notifier.get(), &QWinEventNotifier::activated, this, &BootClockTimer::_onExpired);
}

BootClockTimer::~BootClockTimer() = default;

void BootClockTimer::start(qint64 ms)
{
    _isActive = true;
    _timer->dueTick = GetTickCount64() + ULONGLONG(ms > 0 ? ms : 0);
    // Negative: relative to now, in 100 ns units; the smallest delay stands for "now".
    LARGE_INTEGER dueTime;
    dueTime.QuadPart = -(ms > 0 ? ms * 10'000 : 1);
    // No wake-up of a sleeping machine for this: it fires when the machine wakes anyway.
    SetWaitableTimer(_timer->handle, &dueTime, 0, nullptr, nullptr, FALSE);
}

void BootClockTimer::stop()
{
    _isActive = false;
    CancelWaitableTimer(_timer->handle);
}

void BootClockTimer::_onExpired()
{
    // An expiry that arrives after a stop, or after a re-arm to a later deadline, belongs to
    // the old deadline; the tick count moves in steps of about 16 ms.
    constexpr ULONGLONG tickResolution = 20;
    if (!_isActive || GetTickCount64() + tickResolution < _timer->dueTick)
        return;
    _isActive = false;
    emit timeout();
}
