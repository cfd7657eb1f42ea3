#pragma once

#include "core/write_once.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class AlertCenter;
class AppViewModels;
class QStackedWidget;
class RouteNavigator;
class Services;
class WindowService;

// The root component: the splash while the container does its start-up work, then the
// screens under their routes, starting at the route the start-up results choose. It also
// turns presses on the tray icon into calls on the window service.
class App : public QObject {
    Q_OBJECT
public:
    // Puts the splash into the window service's window, so the window never shows empty
    // while the services are still being set up; `start` then begins the start-up work.
    explicit App(WindowService& windowService);
    // Both steps at once.
    App(WindowService& windowService, Services& services);
    ~App() override;

    bool isLoading() const { return _isLoading; }
    const QString& initialRoute() const { return _initialRoute.get(); }
    // Null while loading, and when start-up could not open local storage.
    RouteNavigator* navigator() const { return _navigator.get(); }
    AppViewModels* viewModels() const { return _viewModels.get(); }
    QWidget* currentScreen() const;

    // Runs the container's start-up work behind the splash, then opens the first route.
    void start(Services& services);
    // A link of the program's own (tovanel-agent://…), from a toast, the command line or a
    // later copy: the conversation opened or read, or the list shown. One that comes during
    // the splash waits for the application; one that is not ours shows the window.
    void openLink(const QString& link);

signals:
    // The splash has given way to the application.
    void loaded();

private:
    QCoro::Task<> _initializeApp(Services& services);
    void _build();
    void _buildApplication();
    void _connectAlerts(AlertCenter& alerts);
    void _buildStartFailure();
    void _onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void _followLink(const QString& text);
    void _withdrawNotifications();

    WindowService& _windowService;
    QStackedWidget* _root;
    bool _isLoading = true;
    WriteOnce<Services*> _services{"_services"};
    WriteOnce<QString> _initialRoute{"_initialRoute"};
    std::unique_ptr<AppViewModels> _viewModels;
    std::shared_ptr<RouteNavigator> _navigator;
    QString _pendingLink;
};
