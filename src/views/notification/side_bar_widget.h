#pragma once

#include "core/navigator.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class NotificationViewModel;

// The panel that the main screen's menu slides in from the right: links to the admin site
// (through sign-in links), the guide and the KakaoTalk chat, then the logout and the version.
class SideBarWidget : public QWidget {
    Q_OBJECT
public:
    using OpenUrlWithAuth = std::function<QCoro::Task<bool>(QString)>;

    SideBarWidget(OpenUrlWithAuth openUrlWithAuth, NotificationViewModel& viewModel, std::shared_ptr<Navigator> navigator,
                  QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _openWithAuth(const QString& link);

    OpenUrlWithAuth _openUrlWithAuth;
};
