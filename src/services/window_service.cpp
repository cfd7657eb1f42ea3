#include "services/window_service.h"

#include "core/fire_and_forget.h"
#include "platform/assets.h"
#include "platform/end_process.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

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
    static WindowService* const service = new WindowService(SingleInstance::create());
    return *service;
}

WindowService::WindowService(std::unique_ptr<SingleInstance> singleInstance) : _singleInstance(std::move(singleInstance))
{
    loadAssets();
}

WindowService::~WindowService() = default;

QCoro::Task<> WindowService::initialize()
{
    QPointer self(this);
    // The window toolkit itself is ready once the QApplication exists.
    const QStringList arguments{instanceName};
    auto guard = _singleInstance->ensureSingleInstance(instanceName, arguments,
                                                       [this](const QStringList& received) { _onLaterCopy(received); });
    co_await std::move(guard);
    if (!self)
        co_return;
    _readyWindow();
    // The ready callback: runs once initialize has completed, and nobody waits for it.
    QTimer::singleShot(0, this, [this] { fireAndForget(_whenReady(), QStringLiteral("WindowService ready: ")); });
}

void WindowService::_onLaterCopy(const QStringList& arguments)
{
    qInfo().noquote() << QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    _showWindow();
}

void WindowService::_readyWindow()
{
    _window = std::make_unique<QWidget>();
    // No system caption: the title bar is our own.
    _window->setWindowFlag(Qt::FramelessWindowHint);
    _window->setWindowState(Qt::WindowNoState);
    _window->resize(windowSize);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect frame(QPoint(), windowSize);
    frame.moveCenter(screen->availableGeometry().center());
    _window->move(frame.topLeft());
    _window->setAttribute(Qt::WA_TranslucentBackground);
    _window->setWindowTitle(windowTitle);
    // The taskbar shows the window's icon; on Windows it would come from the executable.
    _window->setWindowIcon(_icon(normalIcon));
}

QCoro::Task<> WindowService::_whenReady()
{
    QPointer self(this);
    co_await initializeSystemTray();
    if (!self)
        co_return;
    _showWindow();
    _focusWindow();
}

QCoro::Task<> WindowService::initializeSystemTray()
{
    _setTrayIcon(normalIcon);
    auto menu = std::make_unique<QMenu>();
    QAction* show = menu->addAction(QStringLiteral("토바넬 PC알림 보기"));
    show->setObjectName(QStringLiteral("show"));
    connect(show, &QAction::triggered, this, [this] {
        _showWindow();
        _focusWindow();
    });
    QAction* exit = menu->addAction(QStringLiteral("토바넬 PC알림 종료"));
    exit->setObjectName(QStringLiteral("exit"));
    // Nothing runs first: no logout, no disconnect, nothing saved.
    connect(exit, &QAction::triggered, this, [] { endProcessNow(0); });
    // Handed to the tray itself: hosts of StatusNotifierItem show only the menu the item
    // exports, and Qt pops it up on the other trays. The root component leaves it alone.
    _trayIcon->setContextMenu(menu.get());
    _trayMenu = std::move(menu);
    co_return;
}

QCoro::Task<> WindowService::setIcon()
{
    return _setIcons(notificationIcon);
}

QCoro::Task<> WindowService::resetIcon()
{
    return _setIcons(normalIcon);
}

QCoro::Task<> WindowService::_setIcons(QString path)
{
    // Every message asks for the notification icon; the tray hears of it once.
    if (path == _iconPath && _trayIcon)
        co_return;
    _iconPath = path;
    _setTrayIcon(path);
    if (_window)
        _window->setWindowIcon(_icon(path));
    co_return;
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

void WindowService::_setTrayIcon(const QString& path)
{
    if (!_trayIcon) {
        _trayIcon = std::make_unique<QSystemTrayIcon>();
        _trayIcon->setToolTip(trayToolTip());
        connect(_trayIcon.get(), &QSystemTrayIcon::activated, this, &WindowService::trayActivated);
    }
    _trayIcon->setIcon(_icon(path));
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
    _showWindow();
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
