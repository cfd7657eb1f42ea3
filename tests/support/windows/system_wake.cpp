#include "support/system_wake.h"

#include <windows.h>

// Windows sends WM_POWERBROADCAST to every top-level window; the program's is found by its
// class.
struct SystemWakeStandIn::Stand {};

SystemWakeStandIn::SystemWakeStandIn() : _stand(std::make_unique<Stand>()) {}

SystemWakeStandIn::~SystemWakeStandIn() = default;

bool SystemWakeStandIn::isReady() const
{
    return true;
}

void SystemWakeStandIn::sleepAndWake()
{
    const HWND window = FindWindowW(L"TovanelAgentWakeSignal", nullptr);
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
}
