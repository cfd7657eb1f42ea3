#pragma once

#include <QString>

#include <functional>
#include <memory>

class AlertCenter;
class LoginViewModel;
class NotificationViewModel;
class Services;
class UpdateViewModel;
class WindowService;

// The three view models every screen may ask for: each made when a screen first asks, at most
// once, and kept until the root component goes.
class AppViewModels {
public:
    // A click on a toast that the program hears itself goes to `onToastLink`.
    using OnToastLink = std::function<void(const QString& link)>;

    AppViewModels(const Services& services, WindowService& windowService, OnToastLink onToastLink = {});
    ~AppViewModels();

    LoginViewModel& login();
    NotificationViewModel& notification();
    // Runs on an updater of its own, not the container's.
    UpdateViewModel& update();
    // What the agent is told and when; made with the first of it or the notification view model.
    AlertCenter& alerts();
    // The container they were made from; the screens take their services from it too.
    const Services& services() const { return _services; }

    bool hasLogin() const { return _login != nullptr; }
    bool hasNotification() const { return _notification != nullptr; }
    bool hasUpdate() const { return _update != nullptr; }

private:
    const Services& _services;
    WindowService& _windowService;
    OnToastLink _onToastLink;
    std::shared_ptr<AlertCenter> _alerts;
    std::unique_ptr<LoginViewModel> _login;
    std::unique_ptr<NotificationViewModel> _notification;
    std::unique_ptr<UpdateViewModel> _update;
};
