#pragma once

#include "core/app_link.h"
#include "core/navigator.h"
#include "core/view_model.h"
#include "models/conversation_list.h"
#include "models/notification_list.h"
#include "models/notification_model.h"
#include "services/alert_center.h"
#include "services/auth_service.h"
#include "services/local_storage_service.h"
#include "services/notification_service.h"
#include "services/retry_schedule.h"
#include "services/sign_in_links.h"
#include "services/socket_service.h"
#include "services/token_check.h"

#include <QList>
#include <QSet>

#include <memory>
#include <optional>

class ConnectionState;

enum class NotificationStateKind { notificationInitial, notificationLoading, notificationState, notificationFailure };

// Every state carries the conversation rows, most recent first; rows are shared between
// successive states.
struct NotificationState {
    NotificationStateKind kind = NotificationStateKind::notificationInitial;
    NotificationList notifications;
    // Conversations (by consultingId) the agent silenced: counted, never announced.
    QSet<qint64> mutedConversations{};
    // How `notifications` came from the rows of the state before.
    NotificationListChange change{};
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
// The agent silences a conversation, or lets it speak again.
struct MuteConversation : NotificationEvent {
    MuteConversation(qint64 conversation, bool mute) : consultingId(conversation), muted(mute) {}
    qint64 consultingId;
    bool muted;
};
// A link of the program's own from a toast or the command line: open the conversation as a
// click on its card does, or mark it read. It waits for the session's first list.
struct OpenConversationLink : NotificationEvent {
    explicit OpenConversationLink(AppLink appLink) : link(appLink) {}
    AppLink link;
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

// Behind the main screen: the conversation list, the real-time merge, one-time sign-in links
// and the logout. It tells the alert center what happened (a message, a read, a new list, the
// end of the session); what the agent is told, and when, is the alert center's to decide. A list that got no answer keeps the rows shown
// and is asked for again on a backoff; only the backend's refusal publishes a failure.
// After every rejoin of the real-time connection the list is fetched again and merged, and
// each conversation that got messages meanwhile is notified once.
class NotificationViewModel : public ViewModel<NotificationState, NotificationEvent> {
    Q_OBJECT
public:
    // `connection` hears whether the backend and the real-time server answered, and tells of a wake.
    NotificationViewModel(std::shared_ptr<SocketService> socketService, std::shared_ptr<NotificationService> notificationService,
                          std::shared_ptr<AuthService> authService, std::shared_ptr<LocalStorageService> localStorageService,
                          std::shared_ptr<SignInLinks> signInLinks, std::shared_ptr<AlertCenter> alerts, ConnectionState& connection,
                          RetryDelays retryDelays = {}, QObject* parent = nullptr);

    AlertCenter& alerts() { return *_alerts; }

    bool isListRetryPending() const { return _listRetry->isPending(); }
    bool isRejoinPending() const { return _rejoinRetry->isPending(); }

    // Drops the connection, then closes.
    void close() override;

    // The one-time sign-in link to a page of the admin site, with the token stored now.
    QCoro::Task<QString> _getUrlWithAuth(QString linkUrl);

signals:
    // A link of ours named a conversation that is not in the list, or a page that cannot be
    // opened: the agent should see the list instead.
    void linkLeadsNowhere();

private:
    QCoro::Task<> _onConnectSocket(ConnectSocket event);
    void _onDisconnectSocket();
    QCoro::Task<> _checkTokenAndRejoin();
    void _onTokenCheckedForRejoin(const TokenCheckAnswer& answer);
    void _rejoinLater();
    QCoro::Task<> _getNotificationList();
    void _onListWithoutAnswer();
    void _onNotificationReceived(const ReceiveNotification& event);
    void _mergeNotification(const ReceiveNotification& event);
    void _takeFetchedRows(QList<std::shared_ptr<NotificationModel>> fetched);
    void _onNotificationRead(const ReadNotification& event);
    void _onOpenConversationLink(const OpenConversationLink& event);
    void _followLink(const AppLink& link);
    QCoro::Task<> _openConversation(std::shared_ptr<NotificationModel> row);
    QCoro::Task<> _onLogout(Logout event);
    void _signOutHere(const Logout& event);
    void _publishRows(NotificationList rows, NotificationListChange change = {});
    void _publish(NotificationStateKind kind, NotificationList rows, NotificationListChange change = {});
    void _onMuteConversation(const MuteConversation& event);
    void _onSettingsChanged();

    std::shared_ptr<SocketService> _socketService;
    std::shared_ptr<NotificationService> _notificationService;
    std::shared_ptr<AuthService> _authService;
    std::shared_ptr<LocalStorageService> _localStorageService;
    std::shared_ptr<SignInLinks> _signInLinks;
    std::shared_ptr<AlertCenter> _alerts;
    ConnectionState& _connection;
    RetrySchedule* _listRetry;
    // After the server sent the connection away: the token is checked, then the room joined again.
    RetrySchedule* _rejoinRetry;
    // Joined at least once since ConnectSocket: each later join may follow a gap.
    bool _hasJoined = false;
    // A list arrived in this session; the next ones are compared with what is shown.
    bool _hasListed = false;
    // A link that came before the session's first list.
    std::optional<AppLink> _pendingLink;
    // The published rows with their indexes, so that a live message or a read costs the same
    // for ten rows as for ten thousand.
    ConversationList _conversations;
};
