#pragma once

#include "platform/single_instance.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TaskbarBadge;

// The one main window and the tray icon: readies the window at start-up, keeps the program
// to one copy per user, puts up the tray icon with its menu, shows the window again from the
// tray and swaps the tray and window icon between the normal and the notification variant.
class WindowService : public QObject {
    Q_OBJECT
public:
    // Identifies the program to the single-instance guard; also the one argument a later
    // copy hands to the running one.
    static inline const QString instanceName = QStringLiteral("tovanel_agent_desktop");
    static inline const QString normalIcon = QStringLiteral(":/assets/icons/logo-background-white.ico");
    static inline const QString notificationIcon = QStringLiteral(":/assets/icons/logo-background-white-notification.ico");
    static inline const QString windowTitle = QStringLiteral("토바넬 PC알림");
    static constexpr QSize windowSize{486, 647};
    static inline const QString doNotDisturbText = QStringLiteral("방해 금지");
    static inline const QString openLogFolderText = QStringLiteral("로그 폴더 열기");

    // Where the window goes on a screen whose usable area (taskbar excluded) is `available`:
    // centred at its size, or as much of it as fits, never outside the area.
    static QRect placeWindow(const QRect& available, QSize wanted = windowSize);

    // The process-wide instance, created on first use (after the QApplication).
    static WindowService& instance();

    // Tests make their own instance around a guard of their choosing. With a log folder
    // (where the program keeps a log file) the tray menu has an item that opens it.
    explicit WindowService(std::unique_ptr<SingleInstance> singleInstance, QString logFolder = {});
    ~WindowService() override;

    // The link this copy was started with (a click on a toast starts the program with its
    // link), empty when none: the first argument in the program's link scheme.
    const QString& launchLink() const { return _launchLink; }
    static QString linkAmong(const QStringList& arguments);

    // Started with SingleInstance::quitArgument (the uninstaller does): asks the running copy
    // to end as its tray's exit item ends it, and waits up to SingleInstance::endWait for it.
    // Completes with the exit code: 0 when no copy runs any more (or none ran), 1 when the
    // running one has not ended in time. Nothing of the program starts here.
    static QCoro::Task<int> endRunningCopy();

    // Makes this the only running copy (a later copy ends inside this call) and readies the
    // window. The tray set-up and the first showing and focusing follow after it completes,
    // without anyone waiting for them. Failures of the guard pass to the caller.
    QCoro::Task<> initialize();
    // Normal tray icon and the tray menu.
    QCoro::Task<> initializeSystemTray();
    // The number of unread conversations on the tray icon, and on the taskbar as the system
    // shows it (TaskbarBadge); the normal icon at zero.
    void showUnreadCount(int count);
    int unreadCount() const { return _unreadCount; }
    // The tray menu's "방해 금지" item shows this; choosing it emits doNotDisturbToggled.
    void setDoNotDisturbChecked(bool on);
    // The tray tooltip: the program name, then this line when it is not empty.
    void setTrayStatus(const QString& status);
    QString trayToolTip() const;
    // Shows the window (restored if minimised, activated).
    void showApp();
    // Pops up the tray menu at the tray icon.
    void showContextMenu();

    // The title bar's close: hides the window when the desktop has a tray to bring it back
    // from, and minimises it when there is none, so the window can always be found again.
    // Asked at each close, so a tray that appears later makes hiding work again.
    static void hideToTray(QWidget* window);
    // Tests answer for the desktop whether it shows a system tray.
    static void setTrayAvailableCheck(std::function<bool()> check);

    // The main window once `initialize` has readied it, null before. The root component puts
    // its screens into it.
    QWidget* window() const { return _window.get(); }
    // The icon the last swap asked for (normalIcon or notificationIcon); empty before any.
    const QString& iconPath() const { return _iconPath; }

    // The tray icon once it is set, null before.
    QSystemTrayIcon* trayIcon() const { return _trayIcon.get(); }
    // The tray menu once it is set, null before.
    QMenu* trayMenu() const { return _trayMenu.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A press on the tray icon; the root component decides what it does.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    // The agent chose "방해 금지" in the tray menu; `on` is the item's new state.
    void doNotDisturbToggled(bool on);
    // The agent brought the window up (the tray, its menu, or starting the program again),
    // as opposed to the program showing it at start.
    void windowOpenedByAgent();
    // A later copy was started with a link (a click on a toast): it is handed here instead of
    // showing the window.
    void linkReceived(const QString& link);
    // The program ends at the agent's word (the tray's exit, the uninstaller), right after
    // this signal: whatever must not outlive it goes now.
    void ending();

private:
    void _onLaterCopy(const QStringList& arguments);
    [[noreturn]] void _endProgram();
    void _readyWindow();
    QCoro::Task<> _whenReady();
    void _applyIcon(const QString& path, const QIcon& icon);
    void _showWindowForAgent();
    void _setTrayIcon(const QIcon& icon);
    const QIcon& _icon(const QString& path);
    void _showWindow();
    void _focusWindow();
    void _openLogFolder();

    std::unique_ptr<SingleInstance> _singleInstance;
    QString _logFolder;
    QString _launchLink;
    std::unique_ptr<QWidget> _window;
    std::unique_ptr<TaskbarBadge> _taskbarBadge;  // declared after the window it shows on
    std::unique_ptr<QMenu> _trayMenu;
    std::unique_ptr<QSystemTrayIcon> _trayIcon;  // declared after the menu it points to
    QHash<QString, QIcon> _icons;
    QString _iconPath;
    int _unreadCount = 0;
    QAction* _doNotDisturb = nullptr;
    bool _isDoNotDisturbChecked = false;
    QString _trayStatus;
};
