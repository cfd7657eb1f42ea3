#include "platform/system_wake_signal.h"

#include "platform/windows/wake_window_class.h"

#include <QTimer>
#include <windows.h>

namespace {

// A window refused at first is asked for again after each of these pauses: a desktop that is
// not up yet (at logon, say) is up within seconds. Meanwhile, and for good after the last,
// a wake is noticed by the clocks.
constexpr int firstRetryPauseMs = 1000;
constexpr int retries = 6;  // pauses of 1, 2, 4 … 32 s: a minute in all

LRESULT CALLBACK wakeWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_POWERBROADCAST)
        return DefWindowProcW(window, message, wParam, lParam);
    // Every resume brings PBT_APMRESUMEAUTOMATIC; PBT_APMRESUMESUSPEND follows only when a
    // person woke the machine, so it would be the same wake twice.
    if (wParam == PBT_APMRESUMEAUTOMATIC) {
        if (auto* wakeSignal = reinterpret_cast<SystemWakeSignal*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            emit wakeSignal->woke();
    }
    return TRUE;
}

// Without the window a wake is still noticed, by the clocks, but later: the log says why.
void notHeard(const char* call, DWORD error, const char* tries = "")
{
    qWarning("SystemWakeSignal: %s failed (error %lu)%s: a wake is noticed by the clocks instead", call, error, tries);
}

}  // namespace

struct SystemWakeSignal::SystemListener {
    HWND window = nullptr;
    ~SystemListener()
    {
        if (window)
            DestroyWindow(window);
    }

    // On the thread of the owner's event loop, which is the one that dispatches the window's
    // messages.
    void open(SystemWakeSignal* owner, int failures)
    {
        window = CreateWindowExW(0, wakeWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window) {
            // Wine refuses, with no error, every window but a message-only one to a process
            // of a desktop without a display driver, for as long as the process lives; the
            // tries again are for a refusal that passes, as while a session's desktop comes up.
            const DWORD error = GetLastError();
            if (failures == retries) {
                notHeard("CreateWindowExW", error, ", and again on each try for a minute");
                return;
            }
            QTimer::singleShot(firstRetryPauseMs << failures, owner, [owner, failures] { owner->_listener->open(owner, failures + 1); });
            return;
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        // From the event loop, so that whoever connects right after construction hears it.
        QTimer::singleShot(0, owner, &SystemWakeSignal::listening);
    }
};

SystemWakeSignal::SystemWakeSignal(QObject* parent) : QObject(parent), _listener(std::make_unique<SystemListener>())
{
    // Windows broadcasts power events to top-level windows only, and Qt's own message window
    // is message-only: a hidden window of ours hears them, on this thread's message loop.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = wakeWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = wakeWindowClass;
    if (!RegisterClassExW(&windowClass)) {
        const DWORD error = GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS) {
            notHeard("RegisterClassExW", error);
            return;
        }
    }
    _listener->open(this, 0);
}

SystemWakeSignal::~SystemWakeSignal() = default;
