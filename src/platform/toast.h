#pragma once

#include "platform/package_info.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class QSystemTrayIcon;

struct ToastMessage {
    // A later toast with the same tag replaces this one.
    QString tag;
    QString title;
    QString body;
    // Opened in the default browser when the toast is clicked. It may carry a secret (the
    // sign-in link does): it stays inside the program and never goes to the notification server.
    QString launchTarget;
    // Runs inside the program when the toast is clicked, in place of opening a target (a
    // reminder shows the window with the list).
    std::function<void()> onActivated{};
    // Shown without the notification sound.
    bool silent = false;
};

// What a click on a toast does: run the program's own action, else open the launch target.
struct Activation {
    QString launchTarget;
    std::function<void()> onActivated;
    void run() const;
};

// Desktop notifications ("toasts").
class Toast {
public:
    // The tray icon whose balloon stands in when the desktop has no notification server;
    // null while there is none.
    using FallbackTray = std::function<QSystemTrayIcon*()>;

    virtual ~Toast() = default;

    // Completes once the toast is shown; fails when it cannot be shown at all.
    virtual QCoro::Task<> show(ToastMessage message) = 0;
    // Takes the toast of that tag off the screen, if it is still there; nothing otherwise.
    virtual QCoro::Task<> withdraw(QString tag) = 0;

    // The implementation for the platform the program is built for, showing toasts under the
    // program's name. The view model passes the window service's tray icon as the fallback.
    static std::unique_ptr<Toast> create(const PackageInfo& package, FallbackTray fallbackTray);
};
