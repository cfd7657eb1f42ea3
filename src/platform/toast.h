#pragma once

#include "platform/package_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QSystemTrayIcon;

// A button under a toast's text: its label and the program's own link it opens.
struct ToastButton {
    QString label;
    QString link;
};

struct ToastMessage {
    // A later toast with the same tag in the same group replaces this one, and pops up again.
    QString tag;
    QString group;
    QString title;
    QString body;
    // The program's own link (tovanel-agent://…) that a click on the toast opens. It carries no
    // secret, so it may stay with the system as long as the system keeps the toast: the
    // sign-in link is made only when the link comes back to the program.
    QString link;
    QList<ToastButton> buttons{};
    // Shown without the notification sound.
    bool silent = false;
};

// Desktop notifications ("toasts").
class Toast {
public:
    // The tray icon whose balloon stands in where the desktop shows no toasts of its own;
    // null while there is none.
    using FallbackTray = std::function<QSystemTrayIcon*()>;
    // A click or a button that the program hears itself, with the link it opens. Where the
    // system opens the link instead (Windows starts the program with it), the link comes back
    // through the single-instance guard.
    using OnLink = std::function<void(const QString& link)>;

    virtual ~Toast() = default;

    // Completes once the toast is shown; fails when it cannot be shown at all.
    virtual QCoro::Task<> show(ToastMessage message) = 0;
    // Takes the toast of that tag and group off the screen and out of the system's list of
    // notifications, if it is still there; nothing otherwise.
    virtual QCoro::Task<> withdraw(QString tag, QString group) = 0;
    // Every toast of ours, before this returns: the session or the program ends.
    virtual void withdrawAll() = 0;

    // The implementation for the platform the program is built for, showing toasts under the
    // program's name and application id.
    static std::unique_ptr<Toast> create(const PackageInfo& package, FallbackTray fallbackTray, OnLink onLink);
};
