/*
 * Builds the conversation screen and turns published states into what it shows. Each state change
 * goes through _rebuild, which hands rows and mutes to the list model and picks one of three
 * stacked pages: progress ring, card list or empty text. Actions from cards, menus and the side
 * bar travel the other way, as events added to the view models, whose next state comes back
 * through _rebuild. The side bar, scrim, snack bar and scroll button lie outside the layout, so
 * _placeOverlays positions them and has to run whenever the size or one of their visibilities
 * changes.
 */
#include "views/notification/notification_view.h"

#include "core/fire_and_forget.h"
#include "core/service_locator.h"
#include "core/startup_trace.h"
#include "platform/assets.h"
#include "platform/open_url.h"
#include "services/config.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/session_end.h"
#include "views/notification/notification_list_model.h"
#include "views/notification/side_bar_widget.h"
#include "views/widgets/app_bar_button.h"
#include "views/widgets/app_font.h"
#include "views/widgets/progress_ring.h"
#include "views/widgets/scrim.h"
#include "views/widgets/scroll_to_top_button.h"
#include "views/widgets/theme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSvgWidget>

namespace {

// Also the width of the strip that _placeOverlays keeps free beside the side bar in a narrow
// window, so a change here reaches further than the app bar.
constexpr int appBarHeight = 56;
constexpr int overlayMargin = 16;
constexpr int sideBarWidth = 304;
constexpr int snackBarHeight = 48;
constexpr std::chrono::milliseconds sideBarSlide{250};

// Adapts a task with a bool result to the plain Task<> handed to fireAndForget. The bool is
// dropped, so a page that could not be opened shows no snack bar on this path, unlike a tapped
// card.
QCoro::Task<> ignoreResult(QCoro::Task<bool> opening)
{
    co_await std::move(opening);
}

// The title of the app bar and its menu button.
QWidget* makeAppBar(QWidget* parent, std::function<void()> openMenu)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(appBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 8, 0);
    row->setSpacing(8);
    auto* user = new QSvgWidget(QStringLiteral(":/assets/icons/user.svg"), bar);
    user->setFixedSize(24, 24);
    row->addWidget(user);
    auto* title = new QLabel(QStringLiteral("고객 알림"), bar);
    title->setFont(appFont(18, QFont::DemiBold));
    row->addWidget(title);
    row->addStretch(1);

    auto* menu = appBarButton(QStringLiteral("menuButton"), QStringLiteral(":/assets/icons/menu.svg"), QStringLiteral("메뉴"), false, bar);
    // With `bar` as the context object the connection ends when the bar is destroyed, so the
    // callback cannot outlive the widgets it belongs to.
    QObject::connect(menu, &QPushButton::clicked, bar, std::move(openMenu));
    row->addWidget(menu);
    return bar;
}

}  // namespace

// `signInLinks` is kept as a plain reference and must outlive this view. The two view models are
// held in QPointers and may go first, which is why later uses test them. The order in the body
// matters: all widgets exist before the signals are connected and before _rebuild first touches
// the model, the pages and the scroll button, and _start runs later from the event loop.
NotificationView::NotificationView(NotificationViewModel& viewModel, LoginViewModel& loginViewModel, const ConnectionState& connection,
                                   const SignInLinks& signInLinks, std::shared_ptr<Navigator> navigator, std::optional<QString> userId,
                                   QWidget* parent)
    : QWidget(parent),
      _viewModel(&viewModel),
      _loginViewModel(&loginViewModel),
      _signInLinks(signInLinks),
      _navigator(std::move(navigator)),
      _userId(std::move(userId))
{
    loadAssets();
    loadAppFonts();
    setObjectName(QStringLiteral("notificationView"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* appBar = makeAppBar(this, [this] { openSideBar(); });
    _menuButton = appBar->findChild<QWidget*>(QStringLiteral("menuButton"));
    column->addWidget(appBar);

    _offlineBar = new QLabel(AlertCenter::offlineText, this);
    _offlineBar->setObjectName(QStringLiteral("offlineBar"));
    _offlineBar->setFont(appFont(13, QFont::Normal));
    _offlineBar->setAlignment(Qt::AlignCenter);
    _offlineBar->setContentsMargins(16, 6, 16, 6);
    _offlineBar->setStyleSheet(QStringLiteral("QLabel { color: #717171; background: #F0F2F4; }"));
    column->addWidget(_offlineBar);
    // The signal tells of changes from here on, so the current state has to be read once by hand;
    // otherwise a view made while offline would lack the bar until the next change.
    _offlineBar->setVisible(connection.isOffline());
    connect(&connection, &ConnectionState::offlineChanged, _offlineBar, &QWidget::setVisible);

    _body = new QStackedWidget(this);
    column->addWidget(_body, 1);

    _progressPage = new QWidget(_body);
    auto* progressLayout = new QVBoxLayout(_progressPage);
    progressLayout->addWidget(new ProgressRing(_progressPage), 0, Qt::AlignCenter);
    _body->addWidget(_progressPage);

    _model = new NotificationListModel(this);
    // The list reports through two callbacks, one to open a card and one to ask for its menu with
    // a global position. The clicked signal connected below leads to the same _openCard, so both
    // ways of opening share one path.
    _list = new CardListView([this](const QModelIndex& index) { _openCard(index); },
                             [this](const QModelIndex& index, const QPoint& at, bool fromKeyboard) { _openCardMenu(index, at, fromKeyboard); },
                             _body);
    _list->setObjectName(QStringLiteral("notificationList"));
    _list->setAccessibleName(QStringLiteral("고객 알림"));
    _list->setModel(_model);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab, not a click: the focus ring is for the keyboard, and a click leaves the cards as
    // they always looked.
    _list->setFocusPolicy(Qt::TabFocus);
    // Without tracking, Qt delivers mouse moves only while a button is held, and hover over the
    // cards would not be followed.
    _list->setMouseTracking(true);
    _list->viewport()->setAttribute(Qt::WA_Hover);
    _list->viewport()->setCursor(Qt::PointingHandCursor);
    connect(_list, &QAbstractItemView::clicked, this, &NotificationView::_openCard);
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &NotificationView::_scrollListener);
    _body->addWidget(_list);

    _emptyPage = new QWidget(_body);
    auto* emptyLayout = new QVBoxLayout(_emptyPage);
    emptyLayout->addStretch(1);
    auto* emptyText = new QLabel(QStringLiteral("아직 고객 문의가 없어요\n새로운 매물을 등록하고, 점검해보세요"), _emptyPage);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    emptyText->setFont(appFont(18, QFont::DemiBold));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addSpacing(24);
    auto* browseItems = new QPushButton(QStringLiteral("매물 보러가기"), _emptyPage);
    browseItems->setObjectName(QStringLiteral("browseItems"));
    browseItems->setFont(appFont(16, QFont::DemiBold));
    browseItems->setFixedHeight(44);
    browseItems->setMinimumWidth(160);
    browseItems->setCursor(Qt::PointingHandCursor);
    browseItems->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                                              " padding: 0 24px; } QPushButton:pressed { background: %2; }")
                                   .arg(Theme::accent.name(), Theme::accentPressed.name()));
    // The view is the context object, so the lambda's use of `this` ends with the view.
    connect(browseItems, &QPushButton::clicked, this, [this] {
        fireAndForget(ignoreResult(openUrlWithAuth(Config::adminUrl() + QStringLiteral("items/residential"))),
                      QStringLiteral("openUrlWithAuth: "));
    });
    emptyLayout->addWidget(browseItems, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    _body->addWidget(_emptyPage);

    // Parented to the view and added to no layout: a layout would give the button its own space
    // instead of letting it float over the cards.
    _scrollToTopButton = new ScrollToTopButton(this);
    _scrollToTopOpacity = new QGraphicsOpacityEffect(_scrollToTopButton);
    _scrollToTopButton->setGraphicsEffect(_scrollToTopOpacity);
    // The fade runs in one direction, 0 to 1. _scrollListener hides the button at once rather than
    // playing it backwards.
    _scrollToTopFade = new QPropertyAnimation(_scrollToTopOpacity, "opacity", this);
    _scrollToTopFade->setStartValue(0.0);
    _scrollToTopFade->setEndValue(1.0);
    _scrollToTopFade->setDuration(static_cast<int>(scrollToTopFadeIn.count()));
    _scrollToTopButton->hide();
    connect(_scrollToTopButton, &QAbstractButton::clicked, this, &NotificationView::_scrollToTop);

    _snackBar = new QLabel(this);
    _snackBar->setObjectName(QStringLiteral("snackBar"));
    _snackBar->setFont(appFont(14, QFont::Normal));
    _snackBar->setContentsMargins(16, 0, 16, 0);
    // A label fills its background from the palette's Window colour only with this set; without it
    // the white text would stand on whatever lies beneath.
    _snackBar->setAutoFillBackground(true);
    QPalette snackColours = _snackBar->palette();
    snackColours.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    snackColours.setColor(QPalette::WindowText, Qt::white);
    _snackBar->setPalette(snackColours);
    _snackBar->hide();
    _snackBarTimer.setSingleShot(true);
    _snackBarTimer.setInterval(snackBarDuration);
    // Placing the overlays again after hiding lets the scroll button drop back into the room the
    // snack bar took.
    connect(&_snackBarTimer, &QTimer::timeout, this, [this] {
        _snackBar->hide();
        _placeOverlays();
    });

    _scrim = new Scrim([this] { closeSideBar(); }, this);
    _scrim->hide();
    // The side bar gets the view's own openUrlWithAuth, so its links pass through the same sign-in
    // step as the cards.
    _sideBar = new SideBarWidget([this](QString link) { return openUrlWithAuth(std::move(link)); }, viewModel, _navigator, this);
    _sideBar->hide();
    // The open bar's items come right after the menu button that opened it, before the list
    // it covers; while it is closed Tab passes over them.
    QWidget* previous = _menuButton;
    // setTabOrder links one pair at a time, so each item is chained to the one before it, starting
    // from the menu button.
    for (QAbstractButton* item : _sideBar->findChildren<QAbstractButton*>()) {
        QWidget::setTabOrder(previous, item);
        previous = item;
    }
    // Animates the bar's position directly, which works because no layout manages it.
    _sideBarSlide = new QPropertyAnimation(_sideBar, "pos", this);
    _sideBarSlide->setDuration(static_cast<int>(sideBarSlide.count()));
    _sideBarSlide->setEasingCurve(QEasingCurve::OutCubic);
    // The same animation serves opening and closing, so the flag tells which one has ended. Hiding
    // waits for the end of a closing slide; doing it in closeSideBar would make the bar vanish
    // without sliding out.
    connect(_sideBarSlide, &QPropertyAnimation::finished, this, [this] {
        if (!_isSideBarOpen) {
            _sideBar->hide();
            _scrim->hide();
        }
    });

    // Reactions to what is published from now on; the state at hand is only shown.
    // Both failures mean the backend refused the token: a list or renewal without an answer
    // is retried by its view model and never reaches here.
    connect(&viewModel, &ViewModelBase::stateChanged, this, [this] {
        // The screen is brought up to date before a failure is acted on. The message for the login
        // screen is then handed over ahead of the Logout event.
        _rebuild();
        if (_viewModel && _viewModel->state()->kind == NotificationStateKind::notificationFailure) {
            if (_loginViewModel)
                _loginViewModel->add(UpdateFeedbackMessageEvent{sessionExpiredMessage});
            _viewModel->add(Logout{_navigator, true});
        }
    });
    connect(&loginViewModel, &ViewModelBase::stateChanged, this, [this] {
        if (_viewModel && _loginViewModel && _loginViewModel->state()->status == LoginStatus::failure)
            _viewModel->add(Logout{_navigator, true});
    });
    // Shows the state the view model already holds, since stateChanged will not be emitted again
    // for it. A failure already present is displayed here but starts no logout.
    _rebuild();

    // A screen is made when its route becomes the current one. Waiting for a painted frame
    // instead left an agent whose window starts hidden (at login, or closed to the tray during
    // the splash) without list, connection or renewal until the window was opened. Two turns
    // of the event loop: the navigation guard replaces a signed-out agent's screen one turn
    // after the push, and that screen must not have asked for anything.
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, &NotificationView::_start, Qt::QueuedConnection); }, Qt::QueuedConnection);
}

NotificationView::~NotificationView()
{
    // Tested because the login view model may already be gone when the application is torn down.
    if (_loginViewModel)
        _loginViewModel->add(ClearTokenRefreshTimer{});
}

void NotificationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void NotificationView::_start()
{
    // A page the route stack has dropped meanwhile waits only for its deletion.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // The nearest stacked widget above this view is taken as the route stack; the view's own
        // page stack is a child and is never met on the way up. With no such ancestor the loop
        // runs out and the requests are made.
        if (auto* routes = qobject_cast<QStackedWidget*>(ancestor)) {
            // The current page may be this view itself or a wrapper around it, and both count as
            // still shown. Any other page, or none, ends here before a request is made.
            QWidget* current = routes->currentWidget();
            if (current != this && !(current && current->isAncestorOf(this)))
                return;
            break;
        }
    }
    traceStartup("list asked");
    if (_viewModel) {
        _viewModel->add(GetNotificationList{});
        _viewModel->add(ConnectSocket{_userId});
    }
    if (_loginViewModel)
        _loginViewModel->add(RefreshAccessToken{});
}

// Runs once from the constructor and again on each state change, so it must give a correct screen
// from any state. Rows alone decide between list and empty page once loading is over: a failure
// that still carries rows keeps showing them.
void NotificationView::_rebuild()
{
    if (!_viewModel)
        return;
    const auto state = _viewModel->state();
    // Rows go in before the mutes because setMutedConversations walks the rows the model holds to
    // find those whose mark changed.
    _model->setRows(state->notifications, state->change);
    _model->setMutedConversations(state->mutedConversations);
    if (state->kind == NotificationStateKind::notificationInitial || state->kind == NotificationStateKind::notificationLoading)
        _body->setCurrentWidget(_progressPage);
    else if (!state->notifications.isEmpty())
        _body->setCurrentWidget(_list);
    else
        _body->setCurrentWidget(_emptyPage);
    // Without a list there is nothing to go back up in.
    if (_body->currentWidget() != _list)
        _scrollListener(0);
}

void NotificationView::_scrollListener(int offset)
{
    // The threshold itself counts as scrolled: 199 hides the button, 200 shows it. The comparison
    // below lets just the crossings through, so further scrolling does not restart the fade.
    const bool show = offset >= scrollToTopThreshold;
    if (show == _isScrollToTopShown)
        return;
    _isScrollToTopShown = show;
    if (show) {
        _placeOverlays();
        // Set before show(), or the button could appear for a moment at the opacity the last fade
        // left, then jump back to transparent.
        _scrollToTopOpacity->setOpacity(0.0);
        _scrollToTopButton->show();
        _scrollToTopButton->raise();
        _scrollToTopFade->start();
    } else {
        _scrollToTopFade->stop();
        _scrollToTopButton->hide();
    }
}

void NotificationView::_scrollToTop()
{
    // Moving the scroll bar emits valueChanged, so _scrollListener hides the button; nothing has
    // to be done about it here.
    _list->verticalScrollBar()->setValue(0);
}

QCoro::Task<bool> NotificationView::openUrlWithAuth(QString linkUrl) const
{
    return _signInLinks.open(std::move(linkUrl));
}

QCoro::Task<> NotificationView::onTapNotificationCard(std::shared_ptr<NotificationModel> row)
{
    // The view may be deleted while the coroutine waits for the link to open. The check after
    // co_await must stay ahead of any use of a member. The row is a shared_ptr parameter held by
    // the coroutine, so it survives even if a newer list has replaced it.
    QPointer self(this);
    const QString link = row->linkUrl;
    const bool opened = co_await openUrlWithAuth(link);
    if (!self)
        co_return;
    if (!opened) {
        // Returning here leaves the row unread, since ReadNotification is added only after the
        // page opened.
        _showSnackBar(unknownPageText);
        co_return;
    }
    if (_viewModel)
        _viewModel->add(ReadNotification{std::move(row)});
}

void NotificationView::_openCard(const QModelIndex& index)
{
    // The model may have no row for the index, and then the tap does nothing.
    if (auto row = _model->rowAt(index.row()))
        fireAndForget(onTapNotificationCard(std::move(row)), QStringLiteral("onTapNotificationCard: "));
}

void NotificationView::_openCardMenu(const QModelIndex& index, const QPoint& globalPos, bool fromKeyboard)
{
    const auto row = _model->rowAt(index.row());
    // One menu at a time: some systems follow the menu key with a menu request of their own.
    if (!row || !row->lastChatContentDto || (_cardMenu && _cardMenu->isVisible()))
        return;
    // The id and mute state are copied when the menu opens, so the action does what its text
    // offered: a menu that said "unmute" sends false even if the state changes while it is open.
    const qint64 conversation = row->lastChatContentDto->consultingId;
    const bool muted = _model->isMuted(*row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    // The menu deletes itself on closing. _cardMenu is a QPointer and becomes null then, so
    // neither the one-menu check nor cardMenu() meets a dangling pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(appFont(14, QFont::Normal));
    // Answered elsewhere (from the phone, say): read here too, without opening the page.
    QAction* markRead = menu->addAction(markReadText);
    markRead->setObjectName(QStringLiteral("markRead"));
    markRead->setEnabled(row->unreadCount > 0);
    // Capturing the shared row keeps it alive while the menu is open, whatever the model holds by
    // then.
    connect(markRead, &QAction::triggered, this, [this, row] {
        if (_viewModel)
            _viewModel->add(ReadNotification{row});
    });
    QAction* mute = menu->addAction(muted ? unmuteText : muteText);
    connect(mute, &QAction::triggered, this, [this, conversation, muted] {
        if (_viewModel)
            _viewModel->add(MuteConversation{conversation, !muted});
    });
    _cardMenu = menu;
    menu->popup(globalPos);
    // From the keyboard the first choice is ready for Enter.
    if (fromKeyboard)
        menu->setActiveAction(markRead->isEnabled() ? markRead : mute);
}

QMenu* NotificationView::cardMenu() const
{
    return _cardMenu;
}

void NotificationView::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken only while the side bar is open; otherwise it goes on to the base class like
    // other keys.
    if (event->key() == Qt::Key_Escape && _isSideBarOpen) {
        event->accept();
        closeSideBar();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NotificationView::_showSnackBar(const QString& text)
{
    _snackBar->setText(text);
    _snackBar->show();
    // Must follow show(), because _placeOverlays asks isSnackBarShown to decide whether the scroll
    // button moves up.
    _placeOverlays();
    // Starting a running QTimer restarts it, so a second message gets its full four seconds
    // instead of the rest of the first one's.
    _snackBarTimer.start();
}

bool NotificationView::isOfflineBarShown() const
{
    return !_offlineBar->isHidden();
}

bool NotificationView::isSnackBarShown() const
{
    // isHidden reflects the label's own show and hide calls, where isVisible would also be false
    // while the window is hidden. Placement and tests therefore get the same answer either way.
    return !_snackBar->isHidden();
}

QString NotificationView::snackBarText() const
{
    return isSnackBarShown() ? _snackBar->text() : QString();
}

void NotificationView::openSideBar()
{
    if (_isSideBarOpen)
        return;
    // Set before _placeOverlays, which reads it to stack the scrim and bar on top, and before the
    // slide, whose finished handler would otherwise hide the bar again.
    _isSideBarOpen = true;
    _placeOverlays();
    _scrim->show();
    _scrim->raise();
    _sideBar->show();
    _sideBar->raise();
    _sideBarSlide->stop();
    // From just outside the right edge to flush with it: in a view 400 wide with a bar of 304, x
    // goes from 400 to 96.
    _sideBarSlide->setStartValue(QPoint(width(), 0));
    _sideBarSlide->setEndValue(QPoint(width() - _sideBar->width(), 0));
    _sideBarSlide->start();
}

void NotificationView::closeSideBar()
{
    if (!_isSideBarOpen)
        return;
    _isSideBarOpen = false;
    // Focus left in the closing bar would be lost with it; it goes back where the bar came from.
    if (_sideBar->isAncestorOf(focusWidget()) && _menuButton)
        _menuButton->setFocus(Qt::OtherFocusReason);
    _sideBarSlide->stop();
    // Starts from where the bar is now, so closing it halfway through its opening slide turns it
    // around without a jump.
    _sideBarSlide->setStartValue(_sideBar->pos());
    _sideBarSlide->setEndValue(QPoint(width(), 0));
    _sideBarSlide->start();
}

void NotificationView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placeOverlays();
}

void NotificationView::_placeOverlays()
{
    const int snackTop = height() - snackBarHeight;
    // In a view 600 high the snack bar starts at 552. The scroll button's lower edge is then at
    // 536 while the snack bar shows, and at 584 without it.
    _snackBar->setGeometry(0, snackTop, width(), snackBarHeight);
    // The button stands above the snack bar while one shows, as it would beside a toast.
    const int buttonBottom = isSnackBarShown() ? snackTop - overlayMargin : height() - overlayMargin;
    _scrollToTopButton->move(width() - overlayMargin - ScrollToTopButton::size, buttonBottom - ScrollToTopButton::size);
    _snackBar->raise();

    _scrim->setGeometry(rect());
    // At 360 and wider the bar has its full 304. Below that it shrinks to leave a strip of 56
    // uncovered: a view 320 wide gives a bar of 264.
    const int barWidth = std::min(sideBarWidth, width() - appBarHeight);
    _sideBar->resize(barWidth, height());
    // A running slide sets the position itself, and a move here would make the bar jump. At rest
    // it stands flush with the right edge or just beyond it.
    if (_sideBarSlide->state() != QAbstractAnimation::Running)
        _sideBar->move(_isSideBarOpen ? width() - barWidth : width(), 0);
    if (_isSideBarOpen) {
        // The snack bar was raised above, so an open side bar needs raising again, scrim first: in
        // the other order the scrim would cover the bar.
        _scrim->raise();
        _sideBar->raise();
    }
}
