#include "core/service_locator.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/notification_settings.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/browser_stand_in.h"
#include "support/peer.h"
#include "support/system_wake.h"
#include "support/test_environment.h"
#include "viewmodels/notification_view_model.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

// Toasts go to a notification server the test cannot see; this one keeps them.
class RecordingToast : public Toast {
public:
    // Keeps a reference, not a copy: the list must outlive this toast and whatever alert center
    // holds it.
    explicit RecordingToast(QList<ToastMessage>& shown) : _shown(shown) {}
    QCoro::Task<> show(ToastMessage message) override
    {
        // Nothing is awaited before this, so the message is on the list as soon as show() is
        // called, in call order.
        _shown.append(std::move(message));
        co_return;
    }
    QCoro::Task<> withdraw(QString tag, QString group) override
    {
        // Joined as group/tag, so tag 302 in the group conversations is found as
        // "conversations/302".
        withdrawn.append(group + u'/' + tag);
        co_return;
    }
    void withdrawAll() override { ++withdrawnAll; }
    // Static because the instance disappears into the alert center and a test keeps no handle on
    // it. init() empties this list, while the counter below runs on through all tests, so a test
    // compares it with the value it had before.
    inline static QStringList withdrawn;
    inline static int withdrawnAll = 0;

private:
    QList<ToastMessage>& _shown;
};

// Takes the place of real navigation: a route is noted and no page changes, so a test can tell
// both that a logout led somewhere and that a refused one did not.
class RecordingNavigator : public Navigator {
public:
    QStringList routes;
    void pushAndRemoveAll(const QString& route) override { routes.append(route); }
};

}  // namespace

class TestNotificationViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // Created once, ahead of every service, and kept for all tests.
    std::unique_ptr<SystemWakeStandIn> _system;
    std::shared_ptr<LocalStorageService> _storage;
    std::unique_ptr<ConnectionState> _connection;
    std::unique_ptr<WindowService> _window;
    // Shared with the view model so that a test can look at the connection behind it. cleanup()
    // leaves it alone; the next init() replaces it.
    std::shared_ptr<SocketService> _socket;
    // Refers to _connection directly and, through its alert center, to _window too. It has to be
    // destroyed before either of them.
    std::unique_ptr<NotificationViewModel> _viewModel;
    // Filled through the reference the recording toast holds, so tests read it without asking the
    // view model.
    QList<ToastMessage> _toasts;

    // Points into the state held at this moment. An event can publish another state, so call this
    // again after each add(); copy the row's pointer to keep an old row.
    const NotificationList& rows() { return _viewModel->state()->notifications; }

    int checks()
    {
        // The comparison adds 1 for a match and 0 otherwise. The refusal test uses the total to
        // see that each refusal led to a token check of its own.
        int count = 0;
        for (const QJsonValue& request : _peer->requests())
            count += request["path"] == "/api/check";
        return count;
    }

    // Scripts the list before asking for it, then waits for the loaded state. That wait proves
    // arrival only for a view model's first list: on a later call the kind would already match and
    // the wait would end at once. A test that needs a second list waits for its rows instead.
    void loadRows(const QJsonArray& list)
    {
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200, envelope("1000", list));
        _viewModel->add(GetNotificationList{});
        QTRY_COMPARE(_viewModel->state()->kind, NotificationStateKind::notificationState);
    }

    // Runs the storage task to its end, so the value is there before the next line adds an event
    // that reads it.
    void store(LocalStorageKey storageKey, const QString& value) { awaitTask(_storage->saveToLocalStorage(storageKey, value)); }
    // Gives nullopt for a key that holds nothing, which is how the logout test sees that a value
    // was removed.
    std::optional<QString> stored(LocalStorageKey storageKey) { return awaitTask(_storage->getFromLocalStorage(storageKey)); }

private slots:
    void initTestCase()
    {
        // Before anything listens for a wake.
        _system = std::make_unique<SystemWakeStandIn>();
        // One peer serves all tests, so its address stays the same and the socket address can be
        // set once, below.
        _peer = std::make_unique<Peer>();
        // Both addresses are in the environment before init() builds the first service. The admin
        // address ends in a slash and is the start of the sign-in links expected further down.
        qputenv("TOVANEL_PROD_ADMIN_URL", "https://admin.example.com/");
        qputenv("TOVANEL_PROD_SOCKET_BASE_URL", _peer->socketUrl().toUtf8());
    }

    void init()
    {
        // What the last test scripted or recorded goes first, before new services can talk to the
        // peer or raise a toast.
        _peer->reset();
        _toasts.clear();
        RecordingToast::withdrawn.clear();
        // Fresh storage for each test: tokens and user ids saved by one test must not sign in the
        // next.
        _storage = testEnvironment().startFresh();
        const auto client = awaitTask(createNetworkClient());
        _connection = std::make_unique<ConnectionState>();
        _window = std::make_unique<WindowService>(nullptr);
        _socket = std::make_shared<SocketService>();
        // Gets the window and the connection by reference, and the settings from the same fresh
        // store as the rest.
        auto alerts = std::make_shared<AlertCenter>(*_window, *_connection, std::make_shared<RecordingToast>(_toasts),
                                                    std::make_shared<NotificationSettings>(_storage->store()));
        // The short retry delays let a failed fetch or a lost connection be retried well within
        // the five seconds a QTRY macro waits by default.
        _viewModel = std::make_unique<NotificationViewModel>(_socket, std::make_shared<NotificationService>(client, _peer->baseUrl()),
                                                             std::make_shared<AuthService>(client, _peer->baseUrl()), _storage,
                                                             std::make_shared<SignInLinks>(_storage), std::move(alerts), *_connection,
                                                             RetryDelays{50ms, 200ms});
    }

    // The order matters: the view model and its alert center hold references to the window and the
    // connection, so it goes before both.
    void cleanup()
    {
        _viewModel.reset();
        _window.reset();
        _connection.reset();
    }

    // Conversation 555 is not in the loaded list, so the message makes a row of its own, ahead of
    // the row already there, with an unread count of 1.
    void aNewConversationGoesFirstWithOneUnread()
    {
        loadRows({conversationRow(1, 301, "김민지", 0)});
        store(LocalStorageKey::accessToken, "tok");
        // The second value is the signed-in user's id. A new row needs it, and it is what the
        // managerId 1001 below is compared with.
        _viewModel->add(ReceiveNotification{notificationPayload(555), "1001"});
        QCOMPARE(rows().size(), 2);
        const auto& first = rows()[0];
        QCOMPARE(first->id, 900);
        QCOMPARE(first->unreadCount, 1);
        QCOMPARE(first->linkUrl, "new/link");
        // Compared as text, so the order of the keys and the absence of any further key are
        // checked along with the values.
        QCOMPARE(first->lastChatContentDto->toJson().toText(),
                 R"({"id":555,"memberId":77,"memberName":"고객","managerId":1001,"consultingId":555,"type":1,"state":7,)"
                 R"("confirm":8,"contents":"new text","isRead":false,"createdAt":5000})");
        QCOMPARE(rows()[1]->id, 1);
        // The rows could be checked straight after add(); the icon and the toast follow later and
        // have to be waited for.
        QTRY_COMPARE(_window->iconPath(), WindowService::notificationIcon);
        QTRY_COMPARE(_toasts.size(), 1);
        QCOMPARE(_toasts[0].tag, "555");
        QCOMPARE(_toasts[0].title, "고객");
        QCOMPARE(_toasts[0].body, "new text");
        // The token stays inside the program: the toast only names the conversation.
        QCOMPARE(_toasts[0].link, "tovanel-agent://conversation/555");
        QVERIFY(!_toasts[0].link.contains("tok"));
    }

    // A row keeps what its card and its notification show, and the notification cuts the same
    // from it as from the whole text: a server's long messages, fetched or live, cost no more
    // than short ones.
    void aLongMessageIsKeptAsShownAndToastedShort()
    {
        // A surrogate pair straddles the cut: half a character must not reach the server.
        const QString head = QString(QChar(u'가')).repeated(AlertCenter::bodyLength - 1) + QString::fromUtf8("😀");
        // Five million characters follow the part that is shown, so keeping or sending the whole
        // text would cost something.
        const QString contents = head + QString(QChar(u'나')).repeated(5'000'000);
        // The head is bodyLength - 1 characters plus an emoji of two UTF-16 units, so unit number
        // bodyLength is the first half of the pair. A plain cut there would keep that half; the
        // expected text drops the pair whole and ends in an ellipsis.
        const QString cut = head.left(AlertCenter::bodyLength - 1) + QChar(0x2026);
        const QString longName = QString(QChar(u'김')).repeated(100'000);
        QJsonObject fetched = conversationRow(2, 302, longName, 1);
        QJsonObject fetchedMessage = fetched["lastChatContentDto"].toObject();
        // Within the 16 MB an answer of the backend may take.
        fetchedMessage["contents"] = contents.left(1'000'000);
        fetched["lastChatContentDto"] = fetchedMessage;
        loadRows({conversationRow(1, 301, "가", 0), fetched});
        // The fetched text is already cut when it reaches the row, before any notification is made
        // from it.
        QCOMPARE(rows()[1]->lastChatContentDto->contents, cut);
        // Names have a limit of their own in a row, keptTextLength, apart from the limit for
        // message bodies.
        QCOMPARE(rows()[1]->lastChatContentDto->memberName, longName.left(keptTextLength) + QChar(0x2026));

        // The same long text now comes live into a known conversation: the row and the toast must
        // both end up with the cut that the fetched row got.
        _viewModel->add(ReceiveNotification{notificationPayload(301, contents), "1001"});
        QCOMPARE(rows()[0]->lastChatContentDto->contents, cut);
        QTRY_COMPARE(_toasts.size(), 1);
        QCOMPARE(_toasts[0].body, cut);

        // 555 is a new conversation, so its name is taken from the sender. In a known conversation
        // the row keeps the name it has, and a long sender name would not be tried out.
        QJsonObject fromStranger = notificationPayload(555, contents);
        fromStranger["sender"] = QJsonObject{{"id", 78}, {"name", longName}};
        _viewModel->add(ReceiveNotification{fromStranger, "1001"});
        QCOMPARE(rows()[0]->lastChatContentDto->memberName, longName.left(keptTextLength) + QChar(0x2026));
        QCOMPARE(rows()[0]->lastChatContentDto->contents, cut);
        QTRY_COMPARE(_toasts.size(), 2);
        // The toast cuts the name at titleLength, although the row keeps up to keptTextLength of
        // it.
        QCOMPARE(_toasts[1].title, longName.left(AlertCenter::titleLength) + QChar(0x2026));
        QCOMPARE(_toasts[1].body, cut);

        // Exactly bodyLength characters: the limit itself still fits, so the text stays whole and
        // gets no ellipsis.
        const QString shortText = QString(QChar(u'다')).repeated(AlertCenter::bodyLength);
        _viewModel->add(ReceiveNotification{notificationPayload(301, shortText), "1001"});
        QCOMPARE(rows()[0]->lastChatContentDto->contents, shortText);
        QTRY_COMPARE(_toasts.size(), 3);
        QCOMPARE(_toasts[2].body, shortText);
    }

    // Messages read faster than they are handled wait in memory up to a bound; past it the
    // connection goes, the room is joined again, and the list fetched then has what was dropped.
    void aFloodPastTheInboxBoundRejoinsAndFetchesTheList()
    {
        SocketIoClient::Options options;
        // 64 KiB is about 65,000 bytes, while the flood below carries 2000 messages of 1000
        // characters, some two million. The bound is passed many times over.
        options.maxInboxBytes = 64 * 1024;
        options.reconnectionDelayMs = 50;
        options.reconnectionDelayMaxMs = 200;
        auto socket = std::make_shared<SocketService>(options);
        auto alerts = std::make_shared<AlertCenter>(*_window, *_connection, std::make_shared<RecordingToast>(_toasts),
                                                    std::make_shared<NotificationSettings>(_storage->store()));
        const auto client = awaitTask(createNetworkClient());
        // The options belong to the socket service, so the view model from init() is replaced by
        // one built on a socket with the small bound.
        _viewModel = std::make_unique<NotificationViewModel>(socket, std::make_shared<NotificationService>(client, _peer->baseUrl()),
                                                             std::make_shared<AuthService>(client, _peer->baseUrl()), _storage,
                                                             std::make_shared<SignInLinks>(_storage), std::move(alerts), *_connection,
                                                             RetryDelays{50ms, 200ms});
        loadRows({conversationRow(1, 301, "가", 0)});
        store(LocalStorageKey::userIdIndex, "1001");
        _viewModel->add(ConnectSocket{});
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        QStringList reasons;
        // There is no socket before a connection is started, so the handler is attached after the
        // first join has been seen.
        socket->socket()->on("disconnect", [&reasons](const QJsonArray& reason) { reasons.append(reason.first().toString()); });
        // Meanwhile the customer wrote, and the backend's list says so.
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200,
                          envelope("1000", QJsonArray{conversationRow(1, 301, "가", 3)}));
        // Counts the list requests so far. A rise after the flood shows a new fetch, which the
        // state kind could not show as it is already the loaded one.
        const auto listRequests = [this] {
            int count = 0;
            for (const QJsonValue& request : _peer->requests())
                count += request["path"] == "/api/v1/message/chat/notifications/recent";
            return count;
        };
        const int listedBefore = listRequests();
        // Far more than the bound in one go, in conversations of their own.
        const int count = 2000;
        // Each message has its own conversation, so the number of rows tells how many messages
        // were handled. The number sent may fall short of 2000 because the connection goes in the
        // middle; it is used for the log line alone.
        const int sent =
            _peer->control("POST", "realtime/flood", {{"count", count}, {"conversations", count}, {"contentsLength", 1000}})["sent"].toInt();
        QTRY_COMPARE_WITH_TIMEOUT(_peer->realtime()["joins"].toArray().size(), 2, 10000);
        // value(0) gives an empty string when no reason came, so a missing disconnect fails the
        // comparison instead of reading past the end.
        QCOMPARE(reasons.value(0), SocketIoClient::inboxOverflowReason);
        QTRY_VERIFY(listRequests() > listedBefore);
        // The backend's rows lead.
        QTRY_COMPARE(rows()[0]->unreadCount, 3);
        QCOMPARE(rows()[0]->lastChatContentDto->consultingId, 301);
        // One loaded row plus 2000 new conversations would make 2001 rows. Fewer means that part
        // of the flood was dropped and not merely delayed.
        QVERIFY(rows().size() < count + 1);
        qInfo("%d of %d sent before the connection was dropped, %lld rows", sent, count, qint64(rows().size()));
    }

    // The message for 303 takes the third row to the front, so ids 1, 2, 3, 4 become 3, 1, 2, 4
    // and its unread count goes from 2 to 3. Link, text and time come from the message; the name
    // stays that of the row.
    void aKnownConversationMovesUpAndKeepsItsName()
    {
        loadRows({conversationRow(1, 301, "가", 0), conversationRow(2, 302, "나", 0), conversationRow(3, 303, "다", 2),
                  conversationRow(4, 304, "라", 0)});
        // The old state and the old row are held on to, so the checks at the end can tell what was
        // replaced from what was shared.
        const auto before = _viewModel->state();
        const auto third = rows()[2];
        _viewModel->add(ReceiveNotification{notificationPayload(303), "1001"});
        QCOMPARE(rows().size(), 4);
        QList<qint64> order;
        for (const auto& model : rows())
            order.append(model->id);
        QCOMPARE(order, (QList<qint64>{3, 1, 2, 4}));
        QCOMPARE(rows()[0]->unreadCount, 3);
        QCOMPARE(rows()[0]->linkUrl, "new/link");
        QCOMPARE(rows()[0]->lastChatContentDto->memberName, "다");
        QCOMPARE(rows()[0]->lastChatContentDto->contents, "new text");
        QCOMPARE(rows()[0]->lastChatContentDto->createdAt, 5000);
        // The latest-message record is the same object, changed in place; the row is new.
        QCOMPARE(rows()[0]->lastChatContentDto, third->lastChatContentDto);
        QVERIFY(rows()[0] != third);
        // The old row still says 2: counts are changed by making a new row, so whoever holds an
        // earlier state sees its numbers unchanged.
        QCOMPARE(third->unreadCount, 2);
        // Compares pointers: a row the message did not concern is the same object in the old state
        // and the new one.
        QCOMPARE(before->notifications[0], rows()[1]);
    }

    // Rows 2 and 3 both belong to conversation 302. The first in the list takes the message and
    // goes from 1 to 2 unread; the other keeps its 4 and its place at the end.
    void onlyTheFirstOfTwoRowsOfOneConversationIsMerged()
    {
        loadRows({conversationRow(1, 301, "가", 0), conversationRow(2, 302, "나", 1), conversationRow(3, 302, "다", 4)});
        _viewModel->add(ReceiveNotification{notificationPayload(302), "1001"});
        QCOMPARE(rows()[0]->id, 2);
        QCOMPARE(rows()[0]->unreadCount, 2);
        QCOMPARE(rows()[1]->id, 1);
        QCOMPARE(rows()[2]->id, 3);
        QCOMPARE(rows()[2]->unreadCount, 4);
    }

    void badPayloadsChangeNothing_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("line");
        // The sender is missing although a user id is given, so the two cases fail for separate
        // reasons.
        QJsonObject noSender = notificationPayload(555);
        noSender.remove("sender");
        QTest::newRow("no sender") << noSender << R"(NotificationViewModel._onNotificationReceived: "sender" must be an object but is absent)";
        QTest::newRow("no user id for a new row")
            << notificationPayload(555) << "NotificationViewModel._onNotificationReceived: userId 가 없습니다.";
    }

    void badPayloadsChangeNothing()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, line);
        loadRows({conversationRow(1, 301, "가", 0)});
        const auto before = _viewModel->state();
        // Attached after the list is loaded, so the changes made by loading are not counted.
        QSignalSpy published(_viewModel.get(), &ViewModelBase::stateChanged);
        // An announced warning that does not come also fails the test, so this checks the wording
        // as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, line.toUtf8().constData());
        // The expected line picks the case: the one that mentions userId is sent without an id,
        // the other with 1001.
        _viewModel->add(ReceiveNotification{data, line.contains("userId") ? std::nullopt : std::optional<QString>("1001")});
        QCOMPARE(published.count(), 0);
        // Compares pointers, so even an equal state published anew would fail.
        QCOMPARE(_viewModel->state(), before);
        // Icon and toast changes come late; a short wait gives a wrong one the time to show before
        // the checks below.
        QTest::qWait(20);
        QCOMPARE(_window->unreadCount(), 0);
        QCOMPARE(_window->iconPath(), WindowService::normalIcon);
        QVERIFY(_toasts.isEmpty());
    }

    // Ids 1, 2, 1 stand for conversations 301, 302, 303. After the message for 302 the order is
    // 302, 301, 303, and reading id 1 clears the last two together. One unread conversation is
    // left, and reading that one brings the normal icon back.
    void readingClearsTheRowAndResetsTheIconWhenNothingIsLeft()
    {
        loadRows({conversationRow(1, 301, "가", 2), conversationRow(2, 302, "나", 1), conversationRow(1, 303, "다", 5)});
        _viewModel->add(ReceiveNotification{notificationPayload(302), "1001"});  // row 2 first, count 2
        _viewModel->add(ReadNotification{rows()[1]});                            // id 1: both rows with that id
        QCOMPARE(rows()[1]->unreadCount, 0);
        QCOMPARE(rows()[2]->unreadCount, 0);
        // The window counts conversations: 302 has two unread messages and still adds 1.
        QTRY_COMPARE(_window->unreadCount(), 1);
        QCOMPARE(_window->iconPath(), WindowService::notificationIcon);
        _viewModel->add(ReadNotification{rows()[0]});
        QCOMPARE(rows()[0]->unreadCount, 0);
        QTRY_COMPARE(_window->iconPath(), WindowService::normalIcon);
        // Each read conversation's notification goes: 303 too, read with the row id it shares.
        for (const char* tag : {"conversations/301", "conversations/302", "conversations/303"})
            QTRY_VERIFY2(RecordingToast::withdrawn.contains(tag), tag);
    }

    // The tag is the conversation's id, so the three toasts carry 301, 302, 301. A message of
    // another conversation in between does not change that.
    void messagesOfOneConversationShareOneNotification()
    {
        loadRows({conversationRow(1, 301, "가", 0)});
        _viewModel->add(ReceiveNotification{notificationPayload(301, "first"), "1001"});
        _viewModel->add(ReceiveNotification{notificationPayload(302, "other"), "1001"});
        _viewModel->add(ReceiveNotification{notificationPayload(301, "second"), "1001"});
        QTRY_COMPARE(_toasts.size(), 3);
        QCOMPARE(_toasts[0].tag, _toasts[2].tag);
        QVERIFY(_toasts[0].tag != _toasts[1].tag);
    }

    // Both answers are a refusal by the server, which counts as final, unlike the failed answers
    // of the retry test below.
    void aRefusedFetchPublishesLoadingThenFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }

    void aRefusedFetchPublishesLoadingThenFailure()
    {
        QFETCH(int, status);
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", status, envelope("1002"));
        QList<std::shared_ptr<const NotificationState>> states;
        // Keeps a pointer to each published state, since loading is soon replaced by failure and
        // could be missed by looking at the current state.
        connect(_viewModel.get(), &ViewModelBase::stateChanged, this, [&] { states.append(_viewModel->state()); });
        QTest::ignoreMessage(
            QtWarningMsg,
            QStringLiteral("NotificationViewModel._getNotificationList: the server answered with status %1").arg(status).toUtf8().constData());
        _viewModel->add(GetNotificationList{});
        QTRY_COMPARE(states.size(), 2);
        QCOMPARE(states[0]->kind, NotificationStateKind::notificationLoading);
        QCOMPARE(states[1]->kind, NotificationStateKind::notificationFailure);
        QVERIFY(states[0]->notifications.isEmpty() && states[1]->notifications.isEmpty());
        // A refusal must not be asked again on a timer; a retry is left for answers that say
        // nothing about the user.
        QVERIFY(!_viewModel->isListRetryPending());
    }

    // Three ways to get no usable list: a server error, a body that is not JSON and a connection
    // closed without an answer. All three must act alike.
    void aFetchWithoutAnswerKeepsTheRowsAndIsRetried_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::newRow("500") << QJsonObject{{"status", 500}, {"body", envelope("9999")}};
        QTest::newRow("a body that does not read") << QJsonObject{{"status", 200}, {"rawBody", "<html>"}};
        QTest::newRow("no answer") << QJsonObject{{"hangUp", true}};
    }

    void aFetchWithoutAnswerKeepsTheRowsAndIsRetried()
    {
        QFETCH(QJsonObject, answer);
        const QString path = "/api/v1/message/chat/notifications/recent";
        loadRows({conversationRow(1, 301, "가", 2)});
        // The bad answer is marked to serve one request, so the first fetch fails and the retry
        // finds the good list scripted after it.
        QJsonObject once = answer;
        once.insert("once", true);
        _peer->script("GET", path, once);
        _peer->scriptJson("GET", path, 200, envelope("1000", QJsonArray{conversationRow(2, 302, "나", 1), conversationRow(1, 301, "가", 2)}));
        QList<std::shared_ptr<const NotificationState>> states;
        connect(_viewModel.get(), &ViewModelBase::stateChanged, this, [&] { states.append(_viewModel->state()); });
        _viewModel->add(GetNotificationList{});
        // With a first delay of 50 ms the retry may be over before this looks, so the finished
        // result counts as well as a pending retry.
        QTRY_VERIFY(_viewModel->isListRetryPending() || rows().size() == 2);
        // The second row exists only in the good answer, so two rows prove that the retry happened
        // without another event being added.
        QTRY_COMPARE(rows().size(), 2);
        QCOMPARE(states.size(), 1);  // no loading, no failure: the rows stayed in sight
        QCOMPARE(_connection->isOffline(), false);
        QVERIFY(!_viewModel->isListRetryPending());
    }

    void logoutEndsTheSession()
    {
        store(LocalStorageKey::accessToken, "tok");
        store(LocalStorageKey::userIdIndex, "1001");
        store(LocalStorageKey::userId, "agent");
        ServiceLocator::instance().get<LoginStatusService>()->login("tok");
        // Loaded and connected before logging out, so the rows, the icon and the server's client
        // count all have something to lose.
        loadRows({conversationRow(1, 301, "가", 2)});
        _viewModel->add(ConnectSocket{});
        QTRY_COMPARE(_peer->realtime()["clients"].toInt(), 1);
        // The code in the body decides, not the HTTP status: 1101 ends the session here, while the
        // refused logout below also answers 200, with 1999, and changes nothing.
        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1101"}, {"message", "bye"}});
        auto navigator = std::make_shared<RecordingNavigator>();
        // The counter is not reset between tests, so the check is for one more than before.
        const int withdrawnBefore = RecordingToast::withdrawnAll;
        _viewModel->add(Logout{navigator});
        QTRY_COMPARE(navigator->routes, QStringList{"/login"});
        QVERIFY(rows().isEmpty());
        QCOMPARE(RecordingToast::withdrawnAll, withdrawnBefore + 1);
        QCOMPARE(ServiceLocator::instance().get<LoginStatusService>()->value()->isLoggedIn, false);
        for (const auto storageKey : {LocalStorageKey::userId, LocalStorageKey::userIdIndex, LocalStorageKey::accessToken})
            QCOMPARE(stored(storageKey), std::nullopt);
        QCOMPARE(_window->iconPath(), WindowService::normalIcon);
        // The server learns of the closed connection a little later than the view model has left
        // it, so this one is waited for.
        QTRY_COMPARE(_peer->realtime()["clients"].toInt(), 0);

        // The next agent's first list is a starting point too: no burst for its unread rows.
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200,
                          envelope("1000", QJsonArray{conversationRow(5, 305, "마", 3)}));
        _viewModel->add(GetNotificationList{});
        QTRY_COMPARE(rows().size(), 1);
        // Gives a toast for the three unread messages time to appear before checking that none
        // did.
        QTest::qWait(50);
        QVERIFY(_toasts.isEmpty());
    }

    void aRefusedLogoutChangesNothing()
    {
        store(LocalStorageKey::accessToken, "tok");
        ServiceLocator::instance().get<LoginStatusService>()->login("tok");
        loadRows({conversationRow(1, 301, "가", 2)});
        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1999"}, {"message", "no"}});
        auto navigator = std::make_shared<RecordingNavigator>();
        QTest::ignoreMessage(QtWarningMsg, "NotificationViewModel._onLogout: 1999");
        _viewModel->add(Logout{navigator});
        QTRY_VERIFY(!_peer->requests().isEmpty());
        // Nothing is expected to happen, so there is no change to wait for; the pause lets a wrong
        // navigation or a wrongly cleared row show up.
        QTest::qWait(50);
        QVERIFY(navigator->routes.isEmpty());
        QCOMPARE(rows().size(), 1);
        QCOMPARE(stored(LocalStorageKey::accessToken), "tok");
        QCOMPARE(ServiceLocator::instance().get<LoginStatusService>()->value()->isLoggedIn, true);
    }

    // Storage is fresh, so no id is stored either. The attempt must end with the warning, before
    // any socket is made.
    void connectingNeedsAUserId()
    {
        QTest::ignoreMessage(QtWarningMsg, "NotificationViewModel._onConnectSocket: userId 가 없습니다.");
        _viewModel->add(ConnectSocket{});
        QTest::qWait(50);
        QCOMPARE(_socket->socket(), nullptr);
    }

    void aLiveNotificationReachesTheList()
    {
        store(LocalStorageKey::userIdIndex, "1001");
        _viewModel->add(ConnectSocket{});  // the stored id stands in
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        QCOMPARE(_peer->realtime()["joins"][0]["args"][0]["id"], "1001");
        // No list was loaded, so the message that travels through the real-time server makes the
        // first row by itself.
        _peer->control("POST", "realtime/emit", {{"event", "NOTIFICATION"}, {"args", QJsonArray{notificationPayload(777)}}});
        QTRY_COMPARE(rows().size(), 1);
        // The event from the server carries no separate user id argument; the stored one has to
        // reach the new row.
        QCOMPARE(rows()[0]->lastChatContentDto->managerId, 1001);
        _viewModel->close();
        QTRY_COMPARE(_peer->realtime()["clients"].toInt(), 0);
    }

    void aConnectionTheServerSentAwayIsRejoinedOnceTheTokenChecksOut_data()
    {
        // Selects the branch below: the server either closes the joined connection or answers it
        // with a refusal.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("token");  // after the rejoin: stored and held by the login status
        QTest::newRow("namespace disconnected") << "disconnect"
                                                << "tok";
        QTest::newRow("namespace refused") << "refuse"
                                           << "tok";
        QTest::newRow("disconnected, the token renewed") << "disconnect"
                                                         << "renewed";
    }

    void aConnectionTheServerSentAwayIsRejoinedOnceTheTokenChecksOut()
    {
        QFETCH(QString, how);
        QFETCH(QString, token);
        store(LocalStorageKey::accessToken, "tok");
        store(LocalStorageKey::userIdIndex, "1001");
        ServiceLocator::instance().get<LoginStatusService>()->login("tok");
        // Two good answers of the check: 1000 lets the token stand, 1111 brings a user with a new
        // token, which must replace the old one in storage and in the login status.
        _peer->scriptJson("GET", "/api/check", 200, token == "tok" ? envelope("1000") : envelope("1111", user(1001, token)));
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200, envelope("1000", QJsonArray{}));
        _viewModel->add(ConnectSocket{});
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        if (how == "refuse") {
            // Refused at once, and at the next attempt too: each refusal is checked and retried.
            _peer->control("POST", "realtime/refuse", {{"on", true}});
            // In Socket.IO framing 44 is a message that carries a connect error, here for the
            // namespace /socket.io. Refusing is switched on first, so the next attempt meets a
            // refusal as well.
            _peer->control("POST", "realtime/raw", {{"frame", R"(44/socket.io,{"message":"not allowed"})"}});
            // Two checks mean that the second refusal was handled like the first. Only then is
            // refusing switched off, so that a later attempt can join.
            QTRY_VERIFY(checks() >= 2);
            _peer->control("POST", "realtime/refuse", {{"on", false}});
        } else {
            _peer->control("POST", "realtime/disconnect");
        }
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 2);
        const QJsonArray joins = _peer->realtime()["joins"].toArray();
        // The rejoin must ask for the same room: its arguments equal those of the first join, even
        // when the token was renewed in between.
        QCOMPARE(joins[1]["args"], joins[0]["args"]);
        QVERIFY(checks() >= 1);
        QTRY_COMPARE(_viewModel->state()->kind, NotificationStateKind::notificationState);  // fetched again after the gap
        QTRY_VERIFY(!_connection->isOffline());
        QCOMPARE(stored(LocalStorageKey::accessToken), token);
        QCOMPARE(ServiceLocator::instance().get<LoginStatusService>()->value()->accessToken, token);
    }

    // The counterpart of the test above: the check itself answers 401, so the session ends in the
    // failure state and the room is not joined again.
    void aTokenRefusedAfterASendAwayEndsTheSession()
    {
        store(LocalStorageKey::accessToken, "tok");
        store(LocalStorageKey::userIdIndex, "1001");
        _peer->scriptJson("GET", "/api/check", 401, envelope("1002"));
        _viewModel->add(ConnectSocket{});
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        QTest::ignoreMessage(QtWarningMsg, "NotificationViewModel._checkTokenAndRejoin: the server answered with status 401");
        _peer->control("POST", "realtime/disconnect");
        QTRY_COMPARE(_viewModel->state()->kind, NotificationStateKind::notificationFailure);
        // Longer than both retry delays together, 50 and 200 ms, so a rejoin that was still
        // planned would have happened by now.
        QTest::qWait(300);
        QCOMPARE(_peer->realtime()["joins"].toArray().size(), 1);
    }

    void messagesSentWhileTheServerWasDownAreShownAndNotifiedOnce()
    {
        store(LocalStorageKey::accessToken, "tok");
        store(LocalStorageKey::userIdIndex, "1001");
        ServiceLocator::instance().get<LoginStatusService>()->login("tok");
        // Builds a row whose last message has a chosen time and text, the two values by which this
        // test sets old messages apart from missed ones.
        const auto rowAt = [](qint64 id, qint64 consultingId, qint64 unread, qint64 createdAt, const QString& text) {
            QJsonObject row = conversationRow(id, consultingId, "고객" + QString::number(id), unread);
            QJsonObject message = row["lastChatContentDto"].toObject();
            message["createdAt"] = createdAt;
            message["contents"] = text;
            row["lastChatContentDto"] = message;
            return row;
        };
        // Both rows start with messages from time 1000 and with unread counts. They are the
        // starting point, and later times count as news.
        loadRows({rowAt(1, 301, 3, 1000, "old"), rowAt(2, 302, 1, 1000, "old")});
        QList<std::shared_ptr<const NotificationState>> states;
        connect(_viewModel.get(), &ViewModelBase::stateChanged, this, [&] { states.append(_viewModel->state()); });
        _viewModel->add(ConnectSocket{});
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        // Conversation 302 now has its newest message, from time 5000, with a toast already shown
        // for it. The list after the outage repeats exactly that message.
        _peer->control("POST", "realtime/emit", {{"event", "NOTIFICATION"}, {"args", QJsonArray{notificationPayload(302)}}});
        QTRY_COMPARE(_toasts.size(), 1);  // live; the first list raised none for its unread rows

        _peer->control("POST", "realtime/stop");
        QTRY_VERIFY(_connection->isOffline());
        // Meanwhile: a new conversation, and a message in the first; the second's newest is
        // the one already notified live.
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200,
                          envelope("1000", QJsonArray{rowAt(3, 303, 2, 7000, "new conversation"), rowAt(1, 301, 4, 6000, "missed"),
                                                      rowAt(2, 302, 2, 5000, "new text")}));
        QElapsedTimer sinceBack;
        _peer->control("POST", "realtime/start");
        sinceBack.start();
        QTRY_COMPARE_WITH_TIMEOUT(_peer->realtime()["joins"].toArray().size(), 2, 10000);
        qInfo("rejoined %lld ms after the real-time server came back", sinceBack.elapsed());
        QTRY_COMPARE(rows().size(), 3);
        // One live toast and two for the outage: 303 is new and 301 went from time 1000 to 6000.
        // 302 still ends at 5000, so it adds none.
        QTRY_COMPARE(_toasts.size(), 3);
        // A toast repeated for 302 would come late, so the count is checked again after a pause.
        QTest::qWait(100);
        QCOMPARE(_toasts.size(), 3);
        // A set, because the order of the two toasts is not part of what is tested.
        QSet<QString> notified{_toasts[1].body, _toasts[2].body};
        QCOMPARE(notified, (QSet<QString>{"new conversation", "missed"}));
        QCOMPARE(rows()[0]->lastChatContentDto->contents, "new conversation");
        QCOMPARE(rows()[1]->unreadCount, 4);
        QCOMPARE(_window->iconPath(), WindowService::notificationIcon);
        // No state published since the first list may be a failure: an outage is no reason to end
        // the session.
        for (const auto& state : states)
            QVERIFY(state->kind != NotificationStateKind::notificationFailure);
        QVERIFY(ServiceLocator::instance().get<LoginStatusService>()->value()->isLoggedIn);
        QVERIFY(!_connection->isOffline());
    }

    void theTrayToolTipSaysWhatWaitsAndWhetherWeAreCutOff()
    {
        const QString name = WindowService::windowTitle;
        loadRows({conversationRow(1, 301, "가", 2), conversationRow(2, 302, "나", 1)});
        // Conversations, as the figure on the icon counts them, not their three messages.
        QTRY_COMPARE(_window->trayToolTip(), name + "\n읽지 않은 문의 2건");
        QCOMPARE(_window->unreadCount(), 2);
        // While the connection is down, that line takes the place of the unread count; the count
        // returns when it is up again.
        _connection->reportRealtimeUp(false);
        QTRY_COMPARE(_window->trayToolTip(), name + "\n연결이 끊겼습니다. 다시 연결하는 중…");
        _connection->reportRealtimeUp(true);
        QTRY_COMPARE(_window->trayToolTip(), name + "\n읽지 않은 문의 2건");
        _viewModel->add(ReadNotification{rows()[0]});
        _viewModel->add(ReadNotification{rows()[1]});
        // With nothing unread and the connection up, the name stands alone, with no second line.
        QTRY_COMPARE(_window->trayToolTip(), name);
    }

    void aFloodLeavesTheConnectionUpAndTheListRight()
    {
        // A server that drops a client whose answer to its ping is a second late: far less
        // than a flood this size takes to handle in one go, and room enough for a busy machine.
        _peer->control("POST", "realtime/options", {{"pingInterval", 1000}, {"pingTimeout", 1000}});
        store(LocalStorageKey::userIdIndex, "1001");
        _viewModel->add(ConnectSocket{});
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        const int count = 100000;
        QElapsedTimer flooding;
        flooding.start();
        QCOMPARE(_peer->control("POST", "realtime/flood", {{"count", count}})["sent"].toInt(), count);
        // Starts with an empty list, so the row is read only once it exists. The count reaches
        // 100000 only if each message was taken exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(rows().isEmpty() ? 0 : rows()[0]->unreadCount, count, 120000);
        // Whole seconds, rounded down, hence the 2 added below: in 3.7 seconds toasts at 0, 1, 2
        // and 3 seconds make four, within the allowed 3 + 2.
        const qint64 seconds = flooding.elapsed() / 1000;
        qInfo("%d events in %lld ms, %lld toasts", count, flooding.elapsed(), qint64(_toasts.size()));
        QCOMPARE(rows().size(), 1);                                // one customer wrote them all
        QCOMPARE(_peer->realtime()["joins"].toArray().size(), 1);  // never dropped
        QVERIFY(_toasts.size() <= seconds + 2);                    // one a second at most for the one conversation
        // The one number fills both places, giving "flood 100000/100000". Toasts may skip messages
        // on the way, but the last one must show the newest.
        QTRY_VERIFY(!_toasts.isEmpty() && _toasts.last().body == QStringLiteral("flood %1/%1").arg(count));
    }

    void aWakeFromSleepFetchesTheListAgain_data()
    {
        QTest::addColumn<bool>("systemTells");
        QTest::newRow("the system says so") << true;
        QTest::newRow("the clocks say so, where the system cannot") << false;
    }

    // The same result is asked of both ways to notice a sleep: a signal from the system, or a
    // clock that says more time was spent asleep than before.
    void aWakeFromSleepFetchesTheListAgain()
    {
        QFETCH(bool, systemTells);
        if (systemTells && !_system->isReady())
            QSKIP("no private system bus here for a stand-in of logind");
        // The system clocks stand still in a test; this one says how long we have slept.
        qint64 asleepMs = 0;
        // Set only in the second case, so that the first depends on the system's signal alone. The
        // clock reads the variable at each call, and raising it by 60,000 below means a minute of
        // sleep.
        if (!systemTells)
            _connection->setAsleepClock([&asleepMs] { return asleepMs; });
        loadRows({conversationRow(1, 301, "가", 0)});
        QJsonObject missed = conversationRow(1, 301, "가", 1);
        QJsonObject message = missed["lastChatContentDto"].toObject();
        message["createdAt"] = 9000;
        message["contents"] = "sent while asleep";
        missed["lastChatContentDto"] = message;
        // Scripted after the first list is in, so the missed message can reach the rows only
        // through a second fetch, and no event asks for one here.
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200, envelope("1000", QJsonArray{missed}));
        if (systemTells)
            _system->sleepAndWake();
        else
            asleepMs += 60'000;
        QTRY_COMPARE_WITH_TIMEOUT(rows()[0]->unreadCount, 1, 8000);
        // The message is newer than the one in the first list, so it is notified like a live one,
        // and once.
        QTRY_COMPARE(_toasts.size(), 1);
        QCOMPARE(_toasts[0].body, "sent while asleep");
    }

    // A click on a toast, or one of its buttons, comes back as the program's own link: it
    // does what a click on the card does (the page with the token of this moment, the row
    // read, its toast withdrawn) or reads the row; a conversation not in the list opens
    // nothing and shows the list. A link that comes before the session's first list waits for it.
    void aLinkOfOursOpensOrReadsItsConversation_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("beforeTheList");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<int>("unreadLeft");  // of the conversation 302
        QTest::addColumn<bool>("leadsNowhere");
        // Made of the admin address, the token the login status holds during the test and the link
        // of the row, not anything in the toast's own link.
        const QStringList page{"https://admin.example.com/login-token?x-auth-token=live-token&callback-url=old/link"};
        QTest::newRow("open") << "tovanel-agent://conversation/302" << false << page << 0 << false;
        QTest::newRow("read") << "tovanel-agent://read/302" << false << QStringList{} << 0 << false;
        QTest::newRow("open, before the list") << "tovanel-agent://conversation/302" << true << page << 0 << false;
        QTest::newRow("read, before the list") << "tovanel-agent://read/302" << true << QStringList{} << 0 << false;
        // Conversation 999 is in no list: nothing opens, 302 keeps its 2 unread and the signal
        // linkLeadsNowhere is expected once.
        QTest::newRow("a conversation not in the list") << "tovanel-agent://conversation/999" << false << QStringList{} << 2 << true;
        QTest::newRow("not in the first list either") << "tovanel-agent://read/999" << true << QStringList{} << 2 << true;
    }

    void aLinkOfOursOpensOrReadsItsConversation()
    {
        QFETCH(QString, link);
        QFETCH(bool, beforeTheList);
        QFETCH(QStringList, opened);
        QFETCH(int, unreadLeft);
        QFETCH(bool, leadsNowhere);
        // In place before any link is handled, so that an opened page is recorded here instead of
        // starting a real browser.
        BrowserStandIn browser;
        ServiceLocator::instance().get<LoginStatusService>()->login("live-token");
        QSignalSpy nowhere(_viewModel.get(), &NotificationViewModel::linkLeadsNowhere);
        const QJsonArray list{conversationRow(1, 301, "가", 1), conversationRow(2, 302, "나", 2)};
        if (leadsNowhere)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NotificationViewModel._onOpenConversationLink: .*consultingId 999"));
        // Taken before the list is loaded, so a toast withdrawn by loading would show up in the
        // comparison at the end too.
        const int withdrawnBefore = RecordingToast::withdrawn.size();
        if (!beforeTheList)
            loadRows(list);
        // The parsed link is used without a check, so each link in the table has to be one that
        // AppLink accepts.
        _viewModel->add(OpenConversationLink{*AppLink::parse(link)});
        if (beforeTheList) {
            // Without a list it cannot be known whether the conversation exists, so even a link to
            // 999 must not be reported yet.
            QCOMPARE(nowhere.size(), 0);
            loadRows(list);
        }
        QTRY_COMPARE(rows()[1]->unreadCount, unreadLeft);
        QTRY_COMPARE(nowhere.size(), leadsNowhere ? 1 : 0);
        QCOMPARE(browser.opened, opened);
        // Opening or reading 302 must leave the other conversation's unread count as it was.
        QCOMPARE(rows()[0]->unreadCount, 1);
        const QStringList withdrawn = RecordingToast::withdrawn.mid(withdrawnBefore);
        // Exactly one withdrawal when the row was read and none when the link led nowhere.
        QCOMPARE(withdrawn, unreadLeft == 0 ? QStringList{"conversations/302"} : QStringList{});
    }

    // The link becomes the last part of a query. Spaces, square brackets and Korean letters are
    // percent-encoded, the letters as UTF-8 bytes: three for each of the two here. The characters
    // ? & = @ : / and # pass through as they are.
    void signInLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");  // after ".../login-token?x-auth-token=tok&callback-url="
        QTest::newRow("plain") << "consulting/301"
                               << "consulting/301";
        QTest::newRow("space") << "a b"
                               << "a%20b";
        QTest::newRow("Korean") << "상담/1"
                                << "%EC%83%81%EB%8B%B4/1";
        QTest::newRow("brackets") << "x[1]"
                                  << "x%5B1%5D";
        QTest::newRow("own query") << "p?a=1&b=@:/"
                                   << "p?a=1&b=@:/";
        QTest::newRow("fragment") << "p#top"
                                  << "p#top";
    }

    void signInLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        // Here the token comes from storage; this test does not sign in through the login status.
        store(LocalStorageKey::accessToken, "tok");
        // Calls the method directly and waits for its task, so the text of the address is checked
        // without opening anything.
        QCOMPARE(awaitTask(_viewModel->_getUrlWithAuth(link)),
                 "https://admin.example.com/login-token?x-auth-token=tok&callback-url=" + expected);
    }
};

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// here, after the declaration; without it the meta-object code is missing and the program does not
// link.
TOVANEL_TEST_MAIN(TestNotificationViewModel)
#include "test_notification_view_model.moc"
