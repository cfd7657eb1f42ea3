#include "platform/windows/hresult.h"
#include "platform/windows/taskbar_overlay_badge.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace {

HRESULT systemTaskbar(ITaskbarList3** taskbar)
{
    return CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, reinterpret_cast<void**>(taskbar));
}

}  // namespace

std::unique_ptr<TaskbarBadge> TaskbarBadge::create(QWidget* window)
{
    return std::make_unique<TaskbarOverlayBadge>(window);
}

TaskbarOverlayBadge::TaskbarOverlayBadge(QWidget* window, TaskbarSource source)
    : _window(window), _source(source ? std::move(source) : systemTaskbar)
{
    // Qt's windows platform has made this thread an apartment already; the offscreen one of
    // the tests has not, and the taskbar object needs one.
    _ownsApartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TaskbarOverlayBadge::~TaskbarOverlayBadge()
{
    _dropTaskbar();
    if (_ownsApartment)
        CoUninitialize();
}

UINT TaskbarOverlayBadge::buttonCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void TaskbarOverlayBadge::show(const Count& count)
{
    // The taskbar shows the count beside the icon, so the icon itself stays plain.
    _window->setWindowIcon(count.plainIcon);
    _count = count;
    _layOn();
}

bool TaskbarOverlayBadge::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message != buttonCreatedMessage() || !msg->hwnd || msg->hwnd != _handle())
        return false;
    // The button may belong to an Explorer started again since, which the old object no
    // longer reaches; and a taskbar that was missing may be there now.
    _dropTaskbar();
    _isTaskbarMissing = false;
    _layOn();
    return false;
}

HWND TaskbarOverlayBadge::_handle() const
{
    // Never winId(): asking for it would make the native window before Qt means to.
    return reinterpret_cast<HWND>(_window->internalWinId());
}

void TaskbarOverlayBadge::_layOn()
{
    // A window not on screen has no button; "TaskbarButtonCreated" comes once it has one.
    const HWND window = _handle();
    if (!window || !_window->isVisible() || !_readyTaskbar())
        return;
    HICON icon = nullptr;
    if (_count.count > 0) {
        // The overlay is drawn at the small icon size, in the window's own pixels.
        const int side = GetSystemMetrics(SM_CXSMICON);
        icon = _count.badge.pixmap(QSize(side, side), 1.0).toImage().toHICON();
    }
    const HRESULT result = _taskbar->SetOverlayIcon(window, icon, icon ? reinterpret_cast<LPCWSTR>(_count.description.utf16()) : nullptr);
    // The taskbar keeps a copy of its own.
    if (icon)
        DestroyIcon(icon);
    if (FAILED(result))
        _report("SetOverlayIcon", result);
}

bool TaskbarOverlayBadge::_readyTaskbar()
{
    if (_taskbar)
        return true;
    // Asked again only when a new button says a taskbar is there, not at every message.
    if (_isTaskbarMissing)
        return false;
    ITaskbarList3* taskbar = nullptr;
    HRESULT result = _source(&taskbar);
    if (FAILED(result) || !taskbar) {
        _isTaskbarMissing = true;
        _report("CoCreateInstance(CLSID_TaskbarList)", FAILED(result) ? result : E_POINTER);
        return false;
    }
    result = taskbar->HrInit();
    if (FAILED(result)) {
        taskbar->Release();
        _isTaskbarMissing = true;
        _report("ITaskbarList3::HrInit", result);
        return false;
    }
    _taskbar = taskbar;
    return true;
}

void TaskbarOverlayBadge::_dropTaskbar()
{
    if (_taskbar)
        _taskbar->Release();
    _taskbar = nullptr;
}

void TaskbarOverlayBadge::_report(const char* call, HRESULT result)
{
    // Wine, or a shell without a taskbar: the tray icon still carries the count, and one line
    // says why the button does not, rather than one line per message.
    if (_hasReported)
        return;
    _hasReported = true;
    qWarning().noquote() << QStringLiteral("TaskbarBadge: %1 failed (%2): the unread count shows on the tray icon only")
                                .arg(QLatin1String(call), hresultText(result));
}
