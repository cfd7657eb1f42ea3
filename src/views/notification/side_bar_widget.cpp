/*
 * Builds the side panel as one scrolling column of buttons, a divider and the version, and paints
 * it white. Entries for the admin site go through the callable given at construction, the guide
 * and chat entries open their address directly, and the last two push a route or add an event to
 * the view model. Whatever an opened link reports, the panel does not use it.
 */
#include "views/notification/side_bar_widget.h"

#include "core/fire_and_forget.h"
#include "core/route_names.h"
#include "platform/open_url.h"
#include "services/config.h"
#include "viewmodels/notification_view_model.h"
#include "views/version_display.h"
#include "views/widgets/hover_button_widget.h"
#include "views/widgets/scrolling_page.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>

namespace {

// The bool is dropped, so the result is a plain Task<>. The task is taken by value and therefore
// lives in this coroutine's frame until the await ends; an exception from it still passes on to
// the returned task.
QCoro::Task<> ignoreResult(QCoro::Task<bool> opening)
{
    co_await std::move(opening);
}

}  // namespace

SideBarWidget::SideBarWidget(OpenUrlWithAuth openUrlWithAuth, NotificationViewModel& viewModel, std::shared_ptr<Navigator> navigator,
                             QWidget* parent)
    : QWidget(parent), _openUrlWithAuth(std::move(openUrlWithAuth))
{
    setObjectName(QStringLiteral("sideBar"));
    // The bar is as high as the list screen, which on a short screen is less than its items.
    auto* items = new QWidget;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollingPage(items, this));
    auto* column = new QVBoxLayout(items);
    column->setContentsMargins(0, 24, 0, 16);
    column->setSpacing(0);

    // The buttons start with the side bar as parent, but addWidget moves each to the widget this
    // layout belongs to, so they scroll with it.
    column->addWidget(new HoverButton(
        QStringLiteral("매물 관리"), [this] { _openWithAuth(Config::adminUrl() + QStringLiteral("items/residential")); }, true, this));
    column->addWidget(new HoverButton(
        QStringLiteral("관리자 홈 바로가기"), [this] { _openWithAuth(Config::adminUrl()); }, true, this));
    column->addWidget(new HoverButton(
        QStringLiteral("중개사 안내 & 알림"),
        [] { fireAndForget(openUrl(Config::guideSiteUrl() + QStringLiteral("realtor-guide-center")), QStringLiteral("openUrl: ")); }, true,
        this));
    column->addWidget(new HoverButton(
        QStringLiteral("카카오로 문의하기"), [] { fireAndForget(openUrl(Config::kakaoChatUrl()), QStringLiteral("openUrl: ")); }, true, this));
    // Takes up spare height, which puts everything after it at the bottom; on a short screen it
    // shrinks to nothing.
    column->addStretch(1);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // A plain QWidget paints no background of its own; with this flag it is filled with the
    // palette's Window colour set below.
    divider->setAutoFillBackground(true);
    QPalette dividerColour = divider->palette();
    dividerColour.setColor(QPalette::Window, QColor(0xE5, 0xE8, 0xEB));
    divider->setPalette(dividerColour);
    column->addWidget(divider);
    column->addSpacing(8);

    auto* settings = new HoverButton(
        QStringLiteral("알림 설정"),
        [navigator] {
            if (navigator)
                navigator->push(Routes::settings);
        },
        true, this);
    settings->setObjectName(QStringLiteral("notificationSettings"));
    column->addWidget(settings);

    // The press may come after the view model is gone; the QPointer is null by then and the press
    // does nothing.
    QPointer<NotificationViewModel> model(&viewModel);
    auto* logout = new HoverButton(
        QStringLiteral("로그아웃"),
        [model, navigator] {
            if (model)
                model->add(Logout{navigator});
        },
        false, this);
    logout->setObjectName(QStringLiteral("logout"));
    column->addWidget(logout);
    column->addSpacing(8);

    auto* version = new VersionDisplay(this);
    version->setObjectName(QStringLiteral("versionDisplay"));
    version->setContentsMargins(16, 0, 16, 0);
    column->addWidget(version);
}

void SideBarWidget::_openWithAuth(const QString& link)
{
    // The side bar stays as it is whether or not the link could be opened.
    if (_openUrlWithAuth)
        fireAndForget(ignoreResult(_openUrlWithAuth(link)), QStringLiteral("openUrlWithAuth: "));
}

void SideBarWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
