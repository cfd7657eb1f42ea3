#pragma once

#include "core/navigator.h"
#include "viewmodels/login_view_model.h"
#include "viewmodels/notification_view_model.h"
#include "views/notification/card_list_view.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class ConnectionState;
class NotificationListModel;
class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QStackedWidget;
class SideBarWidget;

// The main screen of a signed-in agent: the conversations under "고객 알림", the side bar,
// and the links into the admin site. As soon as it is the current route it asks for the list,
// the real-time connection and the token renewal, whether or not the window is on screen; it
// stops the renewal when it goes away.
class NotificationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int scrollToTopThreshold = 200;  // px scrolled before the button shows
    static constexpr std::chrono::milliseconds scrollToTopFadeIn{300};
    static constexpr std::chrono::milliseconds snackBarDuration{4000};
    static inline const QString unknownPageText = QStringLiteral("알 수 없는 페이지 입니다.");
    static inline const QString markReadText = AlertCenter::markReadText;
    static inline const QString muteText = QStringLiteral("이 대화 알림 끄기");
    static inline const QString unmuteText = QStringLiteral("이 대화 알림 켜기");

    // `userId` is the agent's id as decimal text when the login screen knows it; without it the
    // real-time connection uses the stored one. `connection` says when to show the offline bar.
    NotificationView(NotificationViewModel& viewModel, LoginViewModel& loginViewModel, const ConnectionState& connection,
                     const SignInLinks& signInLinks, std::shared_ptr<Navigator> navigator, std::optional<QString> userId = std::nullopt,
                     QWidget* parent = nullptr);
    ~NotificationView() override;

    // Opens a page of the admin site through a one-time sign-in link made with the token that
    // the login status holds now. True when the system could open the link and it went to the
    // browser, false when the link leads nowhere the system knows.
    QCoro::Task<bool> openUrlWithAuth(QString linkUrl) const;

    // Opens the row's page; a row whose page opened is read, otherwise the snack bar says so.
    QCoro::Task<> onTapNotificationCard(std::shared_ptr<NotificationModel> row);

    void openSideBar();
    void closeSideBar();
    bool isSideBarOpen() const { return _isSideBarOpen; }

    bool isScrollToTopShown() const { return _isScrollToTopShown; }
    bool isSnackBarShown() const;
    // The thin grey line under the app bar while the backend or the real-time server is out of reach.
    bool isOfflineBarShown() const;
    QString snackBarText() const;
    CardListView* listView() const { return _list; }
    QAbstractButton* scrollToTopButton() const { return _scrollToTopButton; }
    NotificationListModel* listModel() const { return _model; }
    // The open menu of a card (right click, or the menu key on the focused card), if any.
    QMenu* cardMenu() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _start();
    void _rebuild();
    void _scrollListener(int offset);
    void _scrollToTop();
    void _showSnackBar(const QString& text);
    void _placeOverlays();
    void _openCard(const QModelIndex& index);
    void _openCardMenu(const QModelIndex& index, const QPoint& globalPos, bool fromKeyboard);

    QPointer<NotificationViewModel> _viewModel;
    QPointer<LoginViewModel> _loginViewModel;
    const SignInLinks& _signInLinks;
    std::shared_ptr<Navigator> _navigator;
    std::optional<QString> _userId;
    bool _isScrollToTopShown = false;
    bool _isSideBarOpen = false;

    QStackedWidget* _body = nullptr;
    QWidget* _progressPage = nullptr;
    QWidget* _emptyPage = nullptr;
    QWidget* _menuButton = nullptr;
    CardListView* _list = nullptr;
    NotificationListModel* _model = nullptr;
    QAbstractButton* _scrollToTopButton = nullptr;
    QGraphicsOpacityEffect* _scrollToTopOpacity = nullptr;
    QPropertyAnimation* _scrollToTopFade = nullptr;
    QLabel* _snackBar = nullptr;
    QLabel* _offlineBar = nullptr;
    QTimer _snackBarTimer;
    QWidget* _scrim = nullptr;
    SideBarWidget* _sideBar = nullptr;
    QPropertyAnimation* _sideBarSlide = nullptr;
    QPointer<QMenu> _cardMenu;
};
