#include "platform/time_asleep.h"

#include <windows.h>

qint64 timeAsleepMs()
{
    // The tick count includes time asleep; the unbiased interrupt time (100 ns units) leaves it out.
    ULONGLONG awake = 0;
    QueryUnbiasedInterruptTime(&awake);
    return qint64(GetTickCount64()) - qint64(awake / 10'000);
}

qint64 awakeMs()
{
    ULONGLONG awake = 0;
    QueryUnbiasedInterruptTime(&awake);
    return qint64(awake / 10'000);
}
