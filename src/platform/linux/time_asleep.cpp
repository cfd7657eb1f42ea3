#include "platform/time_asleep.h"

#include <time.h>

namespace {

qint64 readMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

qint64 timeAsleepMs()
{
    // CLOCK_MONOTONIC stops while suspended; CLOCK_BOOTTIME does not.
    return readMs(CLOCK_BOOTTIME) - readMs(CLOCK_MONOTONIC);
}

qint64 awakeMs()
{
    return readMs(CLOCK_MONOTONIC);
}
