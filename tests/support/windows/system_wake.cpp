#include "support/system_wake.h"

#include "platform/windows/wake_window_class.h"

#include <QTest>
#include <windows.h>

namespace {

// Other programs of the session (other tests) have a window of the same class: the one of this
// thread is the program's.
HWND wakeWindowOfThisThread()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (wcscmp(className, wakeWindowClass) != 0)
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

// Windows sends WM_POWERBROADCAST to every top-level window, the program's own among them.
struct SystemWakeStandIn::Stand {};

SystemWakeStandIn::SystemWakeStandIn() : _stand(std::make_unique<Stand>()) {}

SystemWakeStandIn::~SystemWakeStandIn() = default;

bool SystemWakeStandIn::isReady() const
{
    return true;
}

void SystemWakeStandIn::sleepAndWake()
{
    // A window refused at first is asked for again a second later, then after longer pauses;
    // the wait is shorter than the test's own for the wake it announces.
    HWND window = nullptr;
    if (!QTest::qWaitFor([&window] { return (window = wakeWindowOfThisThread()) != nullptr; }, 3000)) {
        qWarning("SystemWakeStandIn: the program has no wake window on this thread");
        return;
    }
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
}
