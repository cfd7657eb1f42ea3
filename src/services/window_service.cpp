#include "services/window_service.h"

#include "core/app_link.h"
#include "core/fire_and_forget.h"
#include "core/startup_trace.h"
#include "platform/assets.h"
#include "platform/end_process.h"
#include "platform/foreground.h"
#include "platform/log_folder.h"
#include "platform/taskbar_badge.h"
#include "services/unread_badge_icon.h"

#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// For bench/startup: when the agent first sees anything of the program, beside when the list
// is filled. The first frame is painted and flushed in the window's first update after it is
// exposed; a zero timer started there fires once that is done.
class FirstFrameTrace : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return false;
        const QWindow* handle = static_cast<QWidget*>(watched)->windowHandle();
        if (!handle || !handle->isExposed())
            return false;
        watched->removeEventFilter(this);
        deleteLater();
        QTimer::singleShot(0, [] { traceStartup("first frame painted"); });
        return false;
    }
};

std::function<bool()>& trayAvailableCheck()
{
    static std::function<bool()> check = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return check;
}

}  // namespace

WindowService& WindowService::instance()
{
    // Never destroyed on purpose: its window must not outlive the QApplication, which goes
    // first when main returns.
    static WindowService* const service = new WindowService(SingleInstance::create(), logFolder());
    return *service;
}

WindowService::WindowService(std::unique_ptr<SingleInstance> singleInstance, QString logFolder)
    : _singleInstance(std::move(singleInstance)), _logFolder(std::move(logFolder))
{
    loadAssets();
}

WindowService::~WindowService() = default;

QString WindowService::linkAmong(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (AppLink::isInScheme(argument))
            return argument;
    return {};
}

QCoro::Task<> WindowService::initialize()
{
    QPointer self(this);
    // The window toolkit itself is ready once the QApplication exists. A copy started with a
    // link hands it over to the running one.
    _launchLink = linkAmong(QCoreApplication::arguments().mid(1));
    QStringList arguments{instanceName};
    if (!_launchLink.isEmpty())
        arguments.append(_launchLink);
    auto guard = _singleInstance->ensureSingleInstance(instanceName, arguments,
                                                       [this](const QStringList& received) { _onLaterCopy(received); });
    co_await std::move(guard);
    if (!self)
        co_return;
    _readyWindow();
    // The ready callback: runs once initialize has completed, and nobody waits for it.
    QTimer::singleShot(0, this, [this] { fireAndForget(_whenReady(), QStringLiteral("WindowService ready: ")); });
}

QCoro::Task<int> WindowService::endRunningCopy()
{
    const std::unique_ptr<SingleInstance> singleInstance = SingleInstance::create();
    const QStringList arguments{instanceName, QString(SingleInstance::quitArgument)};
    QCoro::Task<bool> ending = singleInstance->endRunningCopy(instanceName, arguments);
    const bool hasEnded = co_await std::move(ending);
    co_return hasEnded ? 0 : 1;
}

void WindowService::_onLaterCopy(const QStringList& arguments)
{
    qInfo().noquote() << QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    if (arguments.contains(SingleInstance::quitArgument))
        _endProgram();
    const QString link = linkAmong(arguments);
    if (!link.isEmpty())
        return emit linkReceived(link);
    _showWindowForAgent();
}

void WindowService::_endProgram()
{
    // No logout, no disconnect, nothing saved: only what must not outlive the program.
    emit ending();
    endProcessNow(0);
}

void WindowService::_readyWindow()
{
    _window = std::make_unique<QWidget>();
    // No system caption: the title bar is our own.
    _window->setWindowFlag(Qt::FramelessWindowHint);
    _window->setWindowState(Qt::WindowNoState);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A small screen at a large scaling has less room than the window: it then takes the
    // room there is and its list scrolls, rather than hiding its title bar off the screen.
    const QRect frame = placeWindow(screen->availableGeometry());
    _window->setScreen(screen);
    _window->resize(frame.size());
    _window->move(frame.topLeft());
    _window->setAttribute(Qt::WA_TranslucentBackground);
    _window->setWindowTitle(windowTitle);
    // The taskbar shows the window's icon; on Windows it would come from the executable.
    _window->setWindowIcon(_icon(normalIcon));
    _window->installEventFilter(new FirstFrameTrace(_window.get()));
    _taskbarBadge = TaskbarBadge::create(_window.get());
}

QCoro::Task<> WindowService::_whenReady()
{
    QPointer self(this);
    co_await initializeSystemTray();
    if (!self)
        co_return;
    _showWindow();
    _focusWindow();
    traceStartup("window shown");
}

QCoro::Task<> WindowService::initializeSystemTray()
{
    // A count that came before the tray (a list during the splash) shows at once.
    if (_iconPath.isEmpty())
        _iconPath = normalIcon;
    _setTrayIcon(_unreadCount > 0 ? UnreadBadgeIcon::make(_icon(normalIcon), _unreadCount) : _icon(_iconPath));
    auto menu = std::make_unique<QMenu>();
    QAction* show = menu->addAction(QStringLiteral("토바넬 PC알림 보기"));
    show->setObjectName(QStringLiteral("show"));
    connect(show, &QAction::triggered, this, [this] {
        _showWindowForAgent();
        _focusWindow();
    });
    _doNotDisturb = menu->addAction(doNotDisturbText);
    _doNotDisturb->setObjectName(QStringLiteral("doNotDisturb"));
    _doNotDisturb->setCheckable(true);
    _doNotDisturb->setChecked(_isDoNotDisturbChecked);
    connect(_doNotDisturb, &QAction::triggered, this, &WindowService::doNotDisturbToggled);
    menu->addSeparator();
    if (!_logFolder.isEmpty()) {
        QAction* openLogFolder = menu->addAction(openLogFolderText);
        openLogFolder->setObjectName(QStringLiteral("openLogFolder"));
        connect(openLogFolder, &QAction::triggered, this, &WindowService::_openLogFolder);
    }
    QAction* exit = menu->addAction(QStringLiteral("토바넬 PC알림 종료"));
    exit->setObjectName(QStringLiteral("exit"));
    connect(exit, &QAction::triggered, this, [this] { _endProgram(); });
    // Windows closes a menu of a program that is not in the foreground at the first move of
    // the mouse; a tray menu must take the foreground as it opens.
    menu->installEventFilter(this);
    // Handed to the tray itself: hosts of StatusNotifierItem show only the menu the item
    // exports, and Qt pops it up on the other trays. The root component leaves it alone.
    _trayIcon->setContextMenu(menu.get());
    _trayMenu = std::move(menu);
    co_return;
}

void WindowService::showUnreadCount(int count)
{
    count = std::max(count, 0);
    if (count == _unreadCount && _trayIcon && !_iconPath.isEmpty())
        return;
    _unreadCount = count;
    if (count == 0)
        return _applyIcon(normalIcon, _icon(normalIcon));
    _applyIcon(notificationIcon, UnreadBadgeIcon::make(_icon(normalIcon), count));
}

void WindowService::_applyIcon(const QString& path, const QIcon& icon)
{
    _iconPath = path;
    _setTrayIcon(icon);
    if (!_taskbarBadge)
        return;
    // The taskbar's own picture of the count where it has one, else the tray's icon.
    if (_unreadCount == 0)
        return _taskbarBadge->show({0, icon, icon, {}, {}});
    _taskbarBadge->show(
        {_unreadCount, _icon(normalIcon), icon, UnreadBadgeIcon::badge(_unreadCount), QStringLiteral("읽지 않은 문의 %1건").arg(_unreadCount)});
}

void WindowService::setDoNotDisturbChecked(bool on)
{
    _isDoNotDisturbChecked = on;
    if (_doNotDisturb)
        _doNotDisturb->setChecked(on);
}

QRect WindowService::placeWindow(const QRect& available, QSize wanted)
{
    QRect frame(QPoint(), wanted.boundedTo(available.size()));
    frame.moveCenter(available.center());
    // Centring an odd size may leave it a pixel out; the area's edges win.
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    return frame;
}

bool WindowService::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == _trayMenu.get())
        takeForegroundForMenu(_trayMenu.get());
    return QObject::eventFilter(watched, event);
}

const QIcon& WindowService::_icon(const QString& path)
{
    // Every real-time event swaps the icon; decoding the ICO file each time would cost more
    // than the rest of the event's handling.
    auto it = _icons.constFind(path);
    if (it == _icons.cend())
        it = _icons.insert(path, QIcon(path));
    return *it;
}

void WindowService::_openLogFolder()
{
    // Nothing may have been written yet, or the agent may have emptied the folder; the file
    // manager should open on the right place all the same.
    QDir().mkpath(_logFolder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(_logFolder));
}

void WindowService::_setTrayIcon(const QIcon& icon)
{
    if (!_trayIcon) {
        _trayIcon = std::make_unique<QSystemTrayIcon>();
        _trayIcon->setToolTip(trayToolTip());
        connect(_trayIcon.get(), &QSystemTrayIcon::activated, this, &WindowService::trayActivated);
    }
    _trayIcon->setIcon(icon);
    _trayIcon->show();
}

void WindowService::setTrayStatus(const QString& status)
{
    if (status == _trayStatus)
        return;
    _trayStatus = status;
    if (_trayIcon)
        _trayIcon->setToolTip(trayToolTip());
}

QString WindowService::trayToolTip() const
{
    return _trayStatus.isEmpty() ? windowTitle : windowTitle + QLatin1Char('\n') + _trayStatus;
}

void WindowService::showApp()
{
    _showWindowForAgent();
}

void WindowService::_showWindowForAgent()
{
    _showWindow();
    emit windowOpenedByAgent();
}

void WindowService::showContextMenu()
{
    if (!_trayMenu)
        return;
    const QRect icon = _trayIcon->geometry();
    _trayMenu->popup(icon.isValid() ? icon.center() : QCursor::pos());
}

void WindowService::hideToTray(QWidget* window)
{
    if (trayAvailableCheck()())
        window->hide();
    else
        window->showMinimized();
}

void WindowService::setTrayAvailableCheck(std::function<bool()> check)
{
    trayAvailableCheck() = std::move(check);
}

void WindowService::_showWindow()
{
    if (!_window)
        return;
    if (_window->isMinimized())
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void WindowService::_focusWindow()
{
    if (!_window)
        return;
    _window->activateWindow();
    _window->setFocus(Qt::ActiveWindowFocusReason);
}
