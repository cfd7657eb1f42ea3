#include "platform/system_wake_signal.h"
#include "platform/windows/wake_window_class.h"

#include <QTimer>
#include <windows.h>

namespace {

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
void notHeard(const char* call)
{
    qWarning("SystemWakeSignal: %s failed (error %lu): a wake is noticed by the clocks instead", call, GetLastError());
}

}  // namespace

struct SystemWakeSignal::SystemListener {
    HWND window = nullptr;
    ~SystemListener()
    {
        if (window)
            DestroyWindow(window);
    }
};

SystemWakeSignal::SystemWakeSignal(QObject* parent) : QObject(parent), _listener(std::make_unique<SystemListener>())
{
    // Windows broadcasts power events to top-level windows only, and Qt's own message window
    // is message-only: a hidden window of ours hears them, on this thread's message loop.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = wakeWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = wakeWindowClass;
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        notHeard("RegisterClassExW");
        return;
    }
    _listener->window = CreateWindowExW(0, wakeWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!_listener->window) {
        notHeard("CreateWindowExW");
        return;
    }
    SetWindowLongPtrW(_listener->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    QTimer::singleShot(0, this, &SystemWakeSignal::listening);
}

SystemWakeSignal::~SystemWakeSignal() = default;
