/*
 * Keeps the list of conversation rows for the signed-in agent, fed from two sources: lists fetched
 * from the backend and single messages pushed over the socket. Events registered in the
 * constructor drive it, and list changes go through _publishRows, which tells the alert center
 * first and then publishes the new state. _hasListed separates the first list of a session, which
 * is taken silently, from later ones, which are compared with the rows in sight so that missed
 * messages are announced. Two retry schedules recover from failures: one fetches the list again,
 * the other checks the stored token and then rejoins the socket. Coroutines guard themselves with
 * a QPointer and test it after a co_await before touching members, because the view model may be
 * gone by then.
 */
#include "viewmodels/notification_view_model.h"

#include "core/console.h"
#include "core/route_names.h"
#include "core/service_locator.h"
#include "core/startup_trace.h"
#include "services/config.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/session_end.h"
#include "utils/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

const QString noUserId = QStringLiteral("userId 가 없습니다.");

// Throws instead of falling back to 0: toLongLong clears ok for an empty text, for something like
// "12a" and for a number beyond 64 bits.
qint64 parseUserId(const QString& userId)
{
    bool ok = false;
    const qint64 id = userId.toLongLong(&ok);
    if (!ok)
        throw Failure(QStringLiteral("the user id \"%1\" is not a number").arg(userId));
    return id;
}

}  // namespace

// The list and the rejoin each get a schedule of their own, so a list that arrives does not call
// off a pending rejoin, and a socket that comes back does not call off a pending fetch.
NotificationViewModel::NotificationViewModel(std::shared_ptr<SocketService> socketService,
                                             std::shared_ptr<NotificationService> notificationService, std::shared_ptr<AuthService> authService,
                                             std::shared_ptr<LocalStorageService> localStorageService, std::shared_ptr<SignInLinks> signInLinks,
                                             std::shared_ptr<AlertCenter> alerts, ConnectionState& connection, RetryDelays retryDelays,
                                             QObject* parent)
    : ViewModel(NotificationState{}, parent),
      _socketService(std::move(socketService)),
      _notificationService(std::move(notificationService)),
      _authService(std::move(authService)),
      _localStorageService(std::move(localStorageService)),
      _signInLinks(std::move(signInLinks)),
      _alerts(std::move(alerts)),
      _connection(connection),
      _listRetry(new RetrySchedule(connection, retryDelays, this)),
      _rejoinRetry(new RetrySchedule(connection, retryDelays, this))
{
    connect(&_alerts->settings(), &NotificationSettings::changed, this, &NotificationViewModel::_onSettingsChanged);
    connect(_listRetry, &RetrySchedule::due, this, [this] { add(GetNotificationList{}); });
    // Messages sent while the machine slept may never come live: the list has them.
    connect(&_connection, &ConnectionState::woke, this, [this] {
        // Only a list already in sight is refreshed here. While a retry is pending the fetch is
        // coming anyway, and a second one would only double it.
        if (state()->kind == NotificationStateKind::notificationState && !_listRetry->isPending())
            add(GetNotificationList{});
    });
    connect(_rejoinRetry, &RetrySchedule::due, this,
            [this] { fireAndForget(_checkTokenAndRejoin(), QStringLiteral("NotificationViewModel._checkTokenAndRejoin: ")); });
    onAsync<ConnectSocket>([this](ConnectSocket event) { return _onConnectSocket(std::move(event)); });
    on<DisconnectSocket>([this](const DisconnectSocket&) { _onDisconnectSocket(); });
    onAsync<GetNotificationList>([this](GetNotificationList) { return _getNotificationList(); });
    on<ReceiveNotification>([this](const ReceiveNotification& event) { _onNotificationReceived(event); });
    on<ReadNotification>([this](const ReadNotification& event) { _onNotificationRead(event); });
    onAsync<Logout>([this](Logout event) { return _onLogout(std::move(event)); });
    on<MuteConversation>([this](const MuteConversation& event) { _onMuteConversation(event); });
    on<OpenConversationLink>([this](const OpenConversationLink& event) { _onOpenConversationLink(event); });
}

void NotificationViewModel::close()
{
    // Goes through the same handler as an ordinary disconnect, so closing also cancels a pending
    // rejoin and leaves no outage reported. It is added before the base class closes.
    add(DisconnectSocket{});
    ViewModel::close();
}

// The alert center has to see the rows and the change before they are moved into the new state;
// after the move both are spent.
void NotificationViewModel::_publishRows(NotificationList rows, NotificationListChange change)
{
    _alerts->rowsChanged(rows, change);
    _publish(NotificationStateKind::notificationState, std::move(rows), std::move(change));
}

// Used directly for states that are no news to the alert center: loading, failure and a changed
// mute mark. The muted set is read from the settings at each publish, so a new state carries the
// current marks whatever caused it.
void NotificationViewModel::_publish(NotificationStateKind kind, NotificationList rows, NotificationListChange change)
{
    publish({kind, std::move(rows), _alerts->settings().mutedConversations(), std::move(change)});
}

void NotificationViewModel::_onMuteConversation(const MuteConversation& event)
{
    // The settings' change republishes the list with the new mark.
    _alerts->settings().setMuted(event.consultingId, event.muted);
}

void NotificationViewModel::_onSettingsChanged()
{
    // The signal does not say which setting changed, so the set in the published state is compared
    // with the current one, and a change that leaves the muted set alone rebuilds nothing. The
    // rows are passed on as they are.
    if (state()->mutedConversations != _alerts->settings().mutedConversations())
        _publish(state()->kind, state()->notifications, NotificationListChange::unchanged(state()->notifications));
}

// The user id given with the event wins over the stored one; with neither, the connect fails. A
// failure is only printed and the published state stays as it was.
QCoro::Task<> NotificationViewModel::_onConnectSocket(ConnectSocket event)
{
    QPointer self(this);
    const auto storage = _localStorageService;
    try {
        const std::optional<QString> stored = co_await storage->getFromLocalStorage(LocalStorageKey::userIdIndex);
        if (!event.userId && !stored)
            throw Failure(noUserId);
        if (!self)
            co_return;
        const QString userId = event.userId ? *event.userId : *stored;
        // The user id is bound to the callback at connect time and travels with each payload,
        // since building a row for a new conversation needs it.
        const auto onPayload = [self, userId](const QJsonObject& payload) {
            if (self)
                self->add(ReceiveNotification{payload, userId});
        };
        // Reset for each connect, so the first "up" of this connection fetches nothing and only
        // later ones do: the exchange below gives false on the first "up" and true from the second
        // on.
        _hasJoined = false;
        // The connection may still report after this view model went.
        const auto onConnection = [self, connection = QPointer<ConnectionState>(&_connection)](bool isUp) {
            if (connection)
                connection->reportRealtimeUp(isUp);
            if (!self || !isUp)
                return;
            // Being connected again ends the backoff, so a rejoin still waiting is not run against
            // a live socket.
            self->_rejoinRetry->succeeded();
            // Whatever was sent while we were away (a server restart, a sleep, an outage)
            // reached nobody: the list has it.
            if (std::exchange(self->_hasJoined, true))
                self->add(GetNotificationList{});
        };
        // Sent away by the server: once the token is known good, back on the backoff.
        const auto onSentAway = [self] {
            // The socket is not reopened at once: the schedule's due signal leads to
            // _checkTokenAndRejoin, which reconnects only after the backend has accepted the
            // token.
            if (self)
                self->_rejoinRetry->retryLater();
        };
        _socketService->connect(Config::socketBaseUrl(), SocketConnectRequest{userId}, onPayload, onConnection, onSentAway);
    } catch (...) {
        printFailure(QStringLiteral("NotificationViewModel._onConnectSocket: "));
    }
}

// One attempt to get back after the server closed the connection. A missing token ends in the
// failure state with no further attempt, while an exception counts as no answer and puts the next
// attempt on the backoff.
QCoro::Task<> NotificationViewModel::_checkTokenAndRejoin()
{
    QPointer self(this);
    const auto storage = _localStorageService;
    const TokenCheck tokenCheck(_authService, storage);
    try {
        const std::optional<QString> accessToken = co_await storage->getFromLocalStorage(LocalStorageKey::accessToken);
        if (!accessToken) {
            if (self)
                _publish(NotificationStateKind::notificationFailure, {});
            co_return;
        }
        const TokenCheckAnswer answer = co_await tokenCheck.check(*accessToken);
        if (self)
            _onTokenCheckedForRejoin(answer);
    } catch (...) {
        printFailure(QStringLiteral("NotificationViewModel._checkTokenAndRejoin: "));
        if (self)
            _rejoinLater();
    }
}

void NotificationViewModel::_onTokenCheckedForRejoin(const TokenCheckAnswer& answer)
{
    if (answer.failure)
        printFailure(QStringLiteral("NotificationViewModel._checkTokenAndRejoin: "), answer.failure);
    // A refusal is an answer too, so it reports the backend as reachable although the session is
    // over. Only noAnswer leads to another attempt.
    switch (answer.verdict) {
    case TokenVerdict::renewed:
        // Links made from now on carry the renewed token.
        ServiceLocator::instance().get<LoginStatusService>()->login(answer.renewed->accessToken);
        // A renewed token is as good as a valid one, so the rejoin below applies to both. The
        // login status has to take the new token first.
        [[fallthrough]];
    case TokenVerdict::valid:
        _connection.reportBackendReachable(true);
        _socketService->reconnect();
        return;
    case TokenVerdict::refused:
        _connection.reportBackendReachable(true);
        _publish(NotificationStateKind::notificationFailure, {});
        return;
    case TokenVerdict::noAnswer:
        return _rejoinLater();
    }
}

void NotificationViewModel::_rejoinLater()
{
    _connection.reportBackendReachable(false);
    _rejoinRetry->retryLater();
}

void NotificationViewModel::_onDisconnectSocket()
{
    // Cancelled before the socket is closed; otherwise the waiting retry would come due later and
    // open again what was closed on purpose.
    _rejoinRetry->cancel();
    _socketService->disconnect();
    // A connection we closed ourselves is not an outage.
    _connection.reportRealtimeUp(true);
}

// Fetches the list and sorts failures in two: a refused session publishes the failure state,
// anything else is retried on the backoff. If the very first fetch gets no answer, the state stays
// at loading, and the retry finds it there and does not publish it again.
QCoro::Task<> NotificationViewModel::_getNotificationList()
{
    QPointer self(this);
    const auto service = _notificationService;
    // A fetch again (a retry, a refetch) keeps the rows in sight; only the first shows progress.
    if (!_hasListed && state()->kind != NotificationStateKind::notificationLoading)
        _publish(NotificationStateKind::notificationLoading, {});
    try {
        GetNotificationListResponse response = co_await service->getNotificationList();
        traceStartup("list fetched");
        if (!self)
            co_return;
        _listRetry->succeeded();
        _connection.reportBackendReachable(true);
        _takeFetchedRows(std::move(response.data));
    } catch (...) {
        printFailure(QStringLiteral("NotificationViewModel._getNotificationList: "));
        // current_exception() holds the failure only inside this handler, so the decision has to
        // be made here and not after the catch block.
        if (self && isSessionRefusal(std::current_exception()))
            _publish(NotificationStateKind::notificationFailure, {});
        else if (self)
            _onListWithoutAnswer();
    }
}

// Later lists are merged in three steps: note the newest message time shown per conversation, pick
// the fetched rows that are newer, then publish the merged list before announcing those rows.
void NotificationViewModel::_takeFetchedRows(QList<std::shared_ptr<NotificationModel>> fetched)
{
    // The first list of a session is the agent's starting point: old unread rows are not news.
    if (!std::exchange(_hasListed, true)) {
        // Published before the waiting link is followed, because _followLink looks the
        // conversation up in the published rows. The exchange empties _pendingLink, so the link is
        // followed once.
        _publishRows(ConversationList::capped(std::move(fetched)));
        if (const std::optional<AppLink> link = std::exchange(_pendingLink, std::nullopt))
            _followLink(*link);
        return;
    }
    // Against what is shown now, live messages that arrived during the fetch included.
    const NotificationList& shown = state()->notifications;
    QHash<qint64, qint64> shownNewest;  // consultingId -> createdAt of its newest message seen
    for (const std::shared_ptr<NotificationModel>& row : shown)
        shownNewest.insert(row->lastChatContentDto->consultingId,
                           std::max(shownNewest.value(row->lastChatContentDto->consultingId), row->lastChatContentDto->createdAt));
    QList<std::shared_ptr<NotificationModel>> missed;
    QSet<qint64> fetchedConversations;
    for (const std::shared_ptr<NotificationModel>& row : std::as_const(fetched)) {
        const qint64 consultingId = row->lastChatContentDto->consultingId;
        // The first fetched row of a conversation decides whether it is news; a further row of the
        // same conversation must not announce it a second time.
        if (fetchedConversations.contains(consultingId))
            continue;
        fetchedConversations.insert(consultingId);
        const auto seen = shownNewest.constFind(consultingId);
        // With a newest shown time of 1000, a fetched row at 1000 is no news and one at 1500 is,
        // whatever its unread count. A conversation not shown yet has no time to compare, so it is
        // news only if it has unread messages.
        const bool isNews = seen == shownNewest.constEnd() ? row->unreadCount > 0 : row->lastChatContentDto->createdAt > *seen;
        if (isNews)
            missed.append(row);
    }
    // The backend's order and counts lead; rows it no longer lists stay below them.
    QList<std::shared_ptr<NotificationModel>> merged = fetched;
    for (const std::shared_ptr<NotificationModel>& row : shown)
        if (!fetchedConversations.contains(row->lastChatContentDto->consultingId))
            merged.append(row);
    // Replaces the state that `shown` refers into, so `shown` must not be used below this point.
    _publishRows(ConversationList::capped(std::move(merged)));
    // Each as a live message of that conversation would have been told: its newest one.
    for (const std::shared_ptr<NotificationModel>& row : std::as_const(missed)) {
        const LastChatContentDto& newest = *row->lastChatContentDto;
        _alerts->messageArrived({newest.consultingId, newest.memberName, newest.contents, row->linkUrl});
    }
}

void NotificationViewModel::_onListWithoutAnswer()
{
    _connection.reportBackendReachable(false);
    _listRetry->retryLater();
}

// A message that cannot be merged is printed and dropped, and the ones after it are still handled.
// A missing or non-numeric user id throws before the list is changed.
void NotificationViewModel::_onNotificationReceived(const ReceiveNotification& event)
{
    try {
        _mergeNotification(event);
    } catch (...) {
        printFailure(QStringLiteral("NotificationViewModel._onNotificationReceived: "));
    }
}

// Turns one live message into a row at the top of the list: a new row with one unread message for
// an unknown conversation, or the known row with its count raised.
void NotificationViewModel::_mergeNotification(const ReceiveNotification& event)
{
    const NotificationSocketResponse payload = NotificationSocketResponse::fromJson(event.data);
    // Whatever list was published last is the one merged into.
    _conversations.follow(state()->notifications);
    // The conversation alone decides which row a message belongs to.
    const std::shared_ptr<NotificationModel> known = _conversations.firstOf(payload.consultingId);
    // The row keeps what its card and the notification show; they cut the same from it as
    // from the whole text.
    const QString contents = leadingText(payload.contents, keptTextLength);
    std::shared_ptr<NotificationModel> merged;
    if (!known) {
        if (!event.userId)
            throw Failure(noUserId);
        auto message = std::make_shared<LastChatContentDto>(LastChatContentDto{
            payload.consultingId, payload.sender.id, leadingText(payload.sender.name, keptTextLength), parseUserId(*event.userId),
            payload.consultingId, payload.type, payload.state, payload.confirm, contents, false, payload.createdAt});
        merged = std::make_shared<NotificationModel>(NotificationModel{payload.id, std::move(message), 1, payload.linkUrl});
    } else {
        // The row keeps its id, so a row with 2 unread messages becomes the same row with 3, now
        // with the link of the new message. The LastChatContentDto is carried over, and only its
        // text and time are updated below.
        merged = std::make_shared<NotificationModel>(
            NotificationModel{known->id, known->lastChatContentDto, known->unreadCount + 1, payload.linkUrl});
        merged->lastChatContentDto->contents = contents;
        merged->lastChatContentDto->createdAt = payload.createdAt;
    }
    // The merged row first, then every other row in its order.
    NotificationListChange change = _conversations.putFirst(std::move(merged));
    // The list goes out before the message is announced, the same order as for missed messages in
    // _takeFetchedRows.
    _publishRows(_conversations.rows(), std::move(change));
    _alerts->messageArrived({payload.consultingId, leadingText(payload.sender.name, keptTextLength), contents, payload.linkUrl});
}

void NotificationViewModel::_onNotificationRead(const ReadNotification& event)
{
    // The new state holds the same rows in the same order, with counts changed in place.
    _conversations.follow(state()->notifications);
    // The row is found by its notification id, while the alert center is told the conversation id;
    // the two are different numbers.
    NotificationListChange change = _conversations.markRead(event.notification->id);
    // The icon follows the rows: it turns normal once no unread conversation is left.
    _alerts->conversationRead(event.notification->lastChatContentDto->consultingId);
    _publishRows(_conversations.rows(), std::move(change));
}

// Asks the backend first and signs out here only once it has confirmed. A missing token or an
// unexpected result code is thrown into the same handler as a failed request.
QCoro::Task<> NotificationViewModel::_onLogout(Logout event)
{
    QPointer self(this);
    const auto storage = _localStorageService;
    const auto authService = _authService;
    try {
        const std::optional<QString> accessToken = co_await storage->getFromLocalStorage(LocalStorageKey::accessToken);
        if (!accessToken)
            throw Failure(QStringLiteral("accessToken을 찾을 수 없습니다."));
        const LogoutResponse response = co_await authService->logout(*accessToken);
        if (response.code != ResultCode::loggedOut)
            throw Failure(response.code);
    } catch (...) {
        printFailure(QStringLiteral("NotificationViewModel._onLogout: "));
        // When the agent asked to log out, a failure leaves them signed in and able to try again.
        // When the session has already ended there is nothing to stay signed in to, so the local
        // sign-out goes ahead regardless.
        if (!event.sessionEnded)
            co_return;
    }
    if (self)
        _signOutHere(event);
}

void NotificationViewModel::_onOpenConversationLink(const OpenConversationLink& event)
{
    if (!_hasListed) {
        // Before the first list there are no rows to look the conversation up in, so the link
        // waits for _takeFetchedRows. Only one is held: a later link replaces an earlier one.
        _pendingLink = event.link;
        return;
    }
    _followLink(event.link);
}

void NotificationViewModel::_followLink(const AppLink& link)
{
    _conversations.follow(state()->notifications);
    std::shared_ptr<NotificationModel> row = _conversations.firstOf(link.consultingId);
    if (!row) {
        qWarning().noquote()
            << QStringLiteral("NotificationViewModel._onOpenConversationLink: 목록에 없는 대화입니다 (consultingId %1)").arg(link.consultingId);
        emit linkLeadsNowhere();
        return;
    }
    // Marking as read needs no page, so this action ends here. For other actions _openConversation
    // marks the row as read only after its page has opened.
    if (link.action == AppLink::Action::markRead)
        return add(ReadNotification{std::move(row)});
    fireAndForget(_openConversation(std::move(row)), QStringLiteral("NotificationViewModel._onOpenConversationLink: "));
}

// The row is taken by value, so it stays alive across the wait even if the list is replaced
// meanwhile. A page that does not open leaves the conversation unread.
QCoro::Task<> NotificationViewModel::_openConversation(std::shared_ptr<NotificationModel> row)
{
    QPointer self(this);
    // As a click on the card: the page through a sign-in link with the token of this moment,
    // and the conversation read once the page is open.
    const auto signInLinks = _signInLinks;
    const bool opened = co_await signInLinks->open(row->linkUrl);
    if (!self)
        co_return;
    if (!opened) {
        qWarning().noquote() << QStringLiteral("NotificationViewModel._onOpenConversationLink: 알 수 없는 페이지 입니다 (consultingId %1)")
                                    .arg(row->lastChatContentDto->consultingId);
        emit linkLeadsNowhere();
        co_return;
    }
    add(ReadNotification{std::move(row)});
}

// Clears what belongs to this agent's session. With _hasListed back to false, the next session's
// first list shows progress again and is taken without alerts, and a link still waiting is not
// followed in the next agent's list.
void NotificationViewModel::_signOutHere(const Logout& event)
{
    _pendingLink.reset();
    _listRetry->cancel();
    _rejoinRetry->cancel();
    _hasListed = false;
    add(DisconnectSocket{});
    _publishRows({});
    ServiceLocator::instance().get<LoginStatusService>()->logout();
    // The login ID remembered for the login screen is removed too, not just the token and the user
    // index. The removals are not waited for, so a storage failure is printed and does not hold up
    // the sign-out.
    for (const LocalStorageKey storageKey : {LocalStorageKey::userId, LocalStorageKey::userIdIndex, LocalStorageKey::accessToken})
        fireAndForget(_localStorageService->removeFromLocalStorage(storageKey), QStringLiteral("removing a stored key failed: "));
    _alerts->sessionEnded();
    // The next agent starts from a clean slate, not from this one's offline spell.
    _connection.reset();
    // Without a context there is no navigation from here; the rest of the sign-out has been
    // carried out all the same.
    if (event.context)
        event.context->pushAndRemoveAll(Routes::login);
}

QCoro::Task<QString> NotificationViewModel::_getUrlWithAuth(QString linkUrl)
{
    return _signInLinks->withStoredToken(std::move(linkUrl));
}
