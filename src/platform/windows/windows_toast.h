#pragma once

#include "platform/toast.h"

#include <QObject>
#include <QString>

#include <memory>

// Toasts of Windows 10 and later, through Windows.UI.Notifications, under the program's
// application id. A click or a button opens the program's own link by protocol activation:
// Windows starts the program with it (or the running copy gets it over the single-instance
// guard), so no click ever comes back here and no sign-in link is kept by Windows.
class WindowsToast : public QObject, public Toast {
    Q_OBJECT
public:
    // Fails (Failure) naming the call that did not answer and its HRESULT where Windows has no
    // toast runtime for us: before Windows 10, under Wine, or with toasts turned off by group
    // policy.
    static std::unique_ptr<WindowsToast> create(const QString& appId);
    ~WindowsToast() override;

    // Each fails (Failure) naming the call Windows refused and its HRESULT.
    QCoro::Task<> show(ToastMessage message) override;
    QCoro::Task<> withdraw(QString tag, QString group) override;
    void withdrawAll() override;

    struct Runtime;

private:
    explicit WindowsToast(std::unique_ptr<Runtime> runtime);

    std::unique_ptr<Runtime> _runtime;
};
