#pragma once

#include "platform/taskbar_badge.h"

#include <QAbstractNativeEventFilter>
#include <shobjidl.h>

#include <functional>

// The count as the overlay icon of the window's taskbar button (ITaskbarList3). Windows drops
// the overlay whenever it makes the button anew (the window shown again from the tray,
// Explorer restarted) and says so with the registered message "TaskbarButtonCreated"; the
// last count is laid on again then.
class TaskbarOverlayBadge final : public TaskbarBadge, public QAbstractNativeEventFilter {
public:
    // Where the taskbar object comes from: the system's (CLSID_TaskbarList) unless a test hands
    // in its own. Gives the caller a reference.
    using TaskbarSource = std::function<HRESULT(ITaskbarList3** taskbar)>;

    explicit TaskbarOverlayBadge(QWidget* window, TaskbarSource source = {});
    ~TaskbarOverlayBadge() override;

    void show(const Count& count) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The message Windows sends a window when its taskbar button has been made.
    static UINT buttonCreatedMessage();

private:
    HWND _handle() const;
    void _layOn();
    bool _readyTaskbar();
    void _dropTaskbar();
    void _report(const char* call, HRESULT result);

    QWidget* _window;
    TaskbarSource _source;
    ITaskbarList3* _taskbar = nullptr;
    bool _isTaskbarMissing = false;
    bool _hasReported = false;
    bool _ownsApartment = false;
    Count _count;
};
