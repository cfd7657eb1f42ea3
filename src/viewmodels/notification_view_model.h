#pragma once

#include "app/navigator.h"
#include "core/view_model.h"
#include "models/notification_model.h"
#include "platform/toast.h"
#include "services/auth_service.h"
#include "services/local_storage_service.h"
#include "services/notification_service.h"
#include "services/retry_schedule.h"
#include "services/socket_service.h"
#include "viewmodels/toast_throttle.h"

#include <QList>
#include <QTimer>
#include <memory>
#include <optional>

class WindowService;

using NotificationList = QList<std::shared_ptr<NotificationModel>>;

enum class NotificationStateKind { notificationInitial, notificationLoading, notificationState, notificationFailure };

// Every state carries the conversation rows, most recent first; rows are shared between
// successive states.
struct NotificationState {
    NotificationStateKind kind = NotificationStateKind::notificationInitial;
    NotificationList notifications;
};

struct NotificationEvent {};
struct ConnectSocket : NotificationEvent {
    explicit ConnectSocket(std::optional<QString> id = std::nullopt) : userId(std::move(id)) {}
    std::optional<QString> userId;
};
struct DisconnectSocket : NotificationEvent {};
struct GetNotificationList : NotificationEvent {};
struct ReceiveNotification : NotificationEvent {
    ReceiveNotification(QJsonObject payload, std::optional<QString> id) : data(std::move(payload)), userId(std::move(id)) {}
    QJsonObject data;
    std::optional<QString> userId;
};
struct ReadNotification : NotificationEvent {
    explicit ReadNotification(std::shared_ptr<NotificationModel> row) : notification(std::move(row)) {}
    std::shared_ptr<NotificationModel> notification;
};
struct Logout : NotificationEvent {
    explicit Logout(std::shared_ptr<Navigator> navigator, bool backendEndedSession = false)
        : context(std::move(navigator)), sessionEnded(backendEndedSession)
    {
    }
    std::shared_ptr<Navigator> context;
    // The backend refused the token: the agent is signed out here whatever its logout
    // endpoint answers, which for a dead token is a refusal too.
    bool sessionEnded;
};

// Behind the main screen: the conversation list, the real-time merge, toasts and the icon,
// one-time sign-in links, and the logout. A list that got no answer keeps the rows shown
// and is asked for again on a backoff; only the backend's refusal publishes a failure.
// After every rejoin of the real-time connection the list is fetched again and merged, and
// each conversation that got messages meanwhile is notified once.
class NotificationViewModel : public ViewModel<NotificationState, NotificationEvent> {
public:
    // The most of a customer's name and message a toast carries (an ellipsis follows a cut).
    static constexpr qsizetype toastTitleLength = 100;
    static constexpr qsizetype toastBodyLength = 300;
    static inline const QString offlineText = QStringLiteral("연결이 끊겼습니다. 다시 연결하는 중…");

    NotificationViewModel(std::shared_ptr<SocketService> socketService, std::shared_ptr<NotificationService> notificationService,
                          std::shared_ptr<AuthService> authService, std::shared_ptr<LocalStorageService> localStorageService,
                          WindowService& windowService, std::unique_ptr<Toast> toast = nullptr,
                          RetryDelays retryDelays = {}, std::chrono::milliseconds toastWindow = ToastThrottle::defaultWindow,
                          QObject* parent = nullptr);

    bool isListRetryPending() const { return _listRetry->isPending(); }
    bool isRejoinPending() const { return _rejoinRetry->isPending(); }

    // Drops the connection, then closes.
    void close() override;

    // The one-time sign-in link to a page of the admin site.
    QCoro::Task<QString> _getUrlWithAuth(QString linkUrl);
    // The same link from a token at hand; the screen builds its links with it too.
    static QString signInLink(const QString& accessToken, const QString& linkUrl);

private:
    QCoro::Task<> _onConnectSocket(ConnectSocket event);
    void _onDisconnectSocket();
    QCoro::Task<> _checkTokenAndRejoin();
    QCoro::Task<bool> _isStoredTokenValid();
    QCoro::Task<> _getNotificationList();
    void _onListWithoutAnswer();
    void _onNotificationReceived(const ReceiveNotification& event);
    void _mergeNotification(const ReceiveNotification& event);
    QCoro::Task<> _showNotification(NotificationSocketResponse payload);
    QCoro::Task<> _showMissedMessage(std::shared_ptr<NotificationModel> row);
    QCoro::Task<> _showToast(ToastMessage message, QString linkUrl);
    void _takeFetchedRows(NotificationList fetched);
    void _onNotificationRead(const ReadNotification& event);
    QCoro::Task<> _onLogout(Logout event);
    void _signOutHere(const Logout& event);
    void _publishRows(NotificationList rows);
    void _showTrayStatus();

    std::shared_ptr<SocketService> _socketService;
    std::shared_ptr<NotificationService> _notificationService;
    std::shared_ptr<AuthService> _authService;
    std::shared_ptr<LocalStorageService> _localStorageService;
    WindowService& _windowService;
    std::shared_ptr<Toast> _toast;
    RetrySchedule* _listRetry;
    ToastThrottle* _toastThrottle;
    // After the server sent the connection away: the token is checked, then the room joined again.
    RetrySchedule* _rejoinRetry;
    // Joined at least once since ConnectSocket: each later join may follow a gap.
    bool _hasJoined = false;
    // A list arrived in this session; the next ones are compared with what is shown.
    bool _hasListed = false;
    // The tray tooltip follows the rows once per event-loop turn, not once per message.
    QTimer _trayStatusTimer;
};
