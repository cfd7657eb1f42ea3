#include "core/service_locator.h"
#include "models/conversation_list.h"
#include "platform/package_info.h"
#include "services/alert_center.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/notification_settings.h"
#include "services/session_end.h"
#include "services/window_service.h"
#include "support/accessible_names.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/browser_stand_in.h"
#include "support/peer.h"
#include "support/test_environment.h"
#include "utils/date.h"
#include "views/notification/card_list_view.h"
#include "views/notification/noticidation_card_widget.h"
#include "views/notification/notification_list_model.h"
#include "views/notification/notification_view.h"
#include "views/version_display.h"
#include "views/widgets/app_font.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>

#include <ctime>

using namespace std::chrono_literals;

namespace {

// Tests script this path again to change what the next fetch gets, while the view stays open.
const QString recentPath = QStringLiteral("/api/v1/message/chat/notifications/recent");

// Keeps the routes instead of changing screens, so a test can check where the agent was sent and
// also that nobody was sent anywhere.
class RecordingNavigator : public Navigator {
public:
    QStringList routes;
    void pushAndRemoveAll(const QString& route) override { routes.append(route); }
};

// Lets a test decide when an awaited answer comes.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Nothing emits this by itself. The test does so from outside when the waiting coroutine may
    // go on.
    void opened();
};

// Row `id` is the conversation 300 + id of the customer "고객<id>".
QJsonObject row(qint64 id, qint64 unreadCount, const QString& contents = "문의드립니다", qint64 createdAt = 1700000000000)
{
    const QJsonObject message{{"id", id * 10},
                              {"memberId", id + 100},
                              {"memberName", "고객" + QString::number(id)},
                              {"managerId", 1001},
                              {"consultingId", id + 300},
                              {"type", 1},
                              {"state", 2},
                              {"confirm", 0},
                              {"contents", contents},
                              {"isRead", false},
                              {"createdAt", createdAt}};
    return {{"id", id}, {"lastChatContentDto", message}, {"unreadCount", unreadCount}, {"linkUrl", "chat/" + QString::number(id)}};
}

// Ids run from 1 to count in list order, so the row at index 0 has id 1 and the row at index 150
// has id 151.
QJsonArray rows(int count, qint64 unreadCount = 0)
{
    QJsonArray list;
    for (int id = 1; id <= count; ++id)
        list.append(row(id, unreadCount));
    return list;
}

// A live message, newer than the rows of the list.
QJsonObject payload(qint64 consultingId, const QString& contents = "새 메시지")
{
    QJsonObject message = notificationPayload(consultingId, contents);
    message["createdAt"] = qint64(1700000100000);
    return message;
}

// The colour in the middle of the card's left padding, and whether any badge red shows in
// the card's top right quarter.
QColor cardBackground(const QImage& image, const QRect& card)
{
    // Four pixels in, which keeps clear of the focus ring that hasFocusRing() looks for at one
    // pixel from the edge.
    return image.pixelColor(card.left() + 4, card.center().y());
}

bool hasBadge(const QImage& image, const QRect& card)
{
    // The colour must match exactly, so smoothed edge pixels don't count but a single solid one is
    // enough. QRect::right() is the last column inside the card, hence the "<=".
    for (int y = card.top(); y < card.top() + card.height() / 2; ++y)
        for (int x = card.center().x(); x <= card.right(); ++x)
            if (image.pixelColor(x, y) == NoticidationCardWidget::badgeColour)
                return true;
    return false;
}

// Grabs the viewport and not the whole list, so that pixels line up with cardRect(), which is in
// viewport coordinates. The format has no transparency, so pixels compare equal to opaque colours.
QImage listImage(QListView* list)
{
    return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The ring's left stroke, half way down the card.
bool hasFocusRing(const QImage& image, const QRect& card)
{
    return image.pixelColor(card.left() + 1, card.center().y()) == NoticidationCardWidget::focusRingColour;
}

// The grey of the muted bell, anywhere on the name's line.
bool hasMutedBell(const QImage& image, const QRect& card)
{
    // Written out here, unlike the badge and ring colours, which come from the card widget. If the
    // bell is painted in another grey, this value has to change too.
    const QColor bellGrey(0x9A, 0xA0, 0xA6);
    // The top 44 pixels of the left half; the badge is looked for in the right half, so the two
    // searches don't meet.
    for (int y = card.top(); y < card.top() + 44; ++y)
        for (int x = card.left(); x < card.center().x(); ++x)
            if (image.pixelColor(x, y) == bellGrey)
                return true;
    return false;
}

}  // namespace

class TestNotificationView : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::shared_ptr<LocalStorageService> _storage;
    std::unique_ptr<ConnectionState> _connection;
    std::shared_ptr<SignInLinks> _signInLinks;
    std::unique_ptr<WindowService> _window;
    std::unique_ptr<NotificationViewModel> _viewModel;
    std::unique_ptr<LoginViewModel> _loginViewModel;
    std::shared_ptr<RecordingNavigator> _navigator;
    std::unique_ptr<NotificationView> _view;
    BrowserStandIn _browser;

    // Refers into the current state. Call it again after an event rather than keeping the
    // reference, because the event may put another state in place.
    const NotificationList& vmRows() { return _viewModel->state()->notifications; }

    // The screen in a window of the program's size, shown, with `list` fetched.
    void showView(const QJsonArray& list, std::optional<QString> userId = "1001")
    {
        _peer->scriptJson("GET", recentPath, 200, envelope("1000", list));
        _view = std::make_unique<NotificationView>(*_viewModel, *_loginViewModel, *_connection, *_signInLinks, _navigator, userId);
        _view->resize(WindowService::windowSize);
        _view->show();
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
        QTRY_COMPARE(_viewModel->state()->kind, NotificationStateKind::notificationState);
    }

    // In viewport coordinates, as listImage() and clickCard() need them. The place changes with
    // scrolling and with measured heights, so it is asked for anew each time.
    QRect cardRect(int row) { return _view->listView()->visualRect(_view->listModel()->index(row)); }

    void clickCard(int row) { QTest::mouseClick(_view->listView()->viewport(), Qt::LeftButton, {}, cardRect(row).center()); }

private slots:
    void initTestCase()
    {
        // A zone nine hours ahead of UTC: "today" in local time starts on UTC's yesterday.
        qputenv("TZ", "KST-9");
        tzset();
        QCOMPARE(QDateTime(QDate(2024, 3, 5), QTime(8, 0)).offsetFromUtc(), 9 * 3600);
        _peer = std::make_unique<Peer>();
        qputenv("TOVANEL_PROD_SOCKET_BASE_URL", _peer->socketUrl().toUtf8());
    }

    void init()
    {
        qputenv("TOVANEL_PROD_ADMIN_URL", "https://admin.example.com/");
        _peer->reset();
        _browser.opened.clear();
        _browser.handed.clear();
        _storage = testEnvironment().startFresh();
        const auto client = awaitTask(createNetworkClient());
        const auto auth = std::make_shared<AuthService>(client, _peer->baseUrl());
        _connection = std::make_unique<ConnectionState>();
        _signInLinks = std::make_shared<SignInLinks>(_storage);
        _window = std::make_unique<WindowService>(nullptr);
        _viewModel = std::make_unique<NotificationViewModel>(
            std::make_shared<SocketService>(), std::make_shared<NotificationService>(client, _peer->baseUrl()), auth, _storage, _signInLinks,
            std::make_shared<AlertCenter>(*_window, *_connection, Toast::create(PackageInfo::current(), nullptr, nullptr),
                                          std::make_shared<NotificationSettings>(_storage->store())),
            *_connection, RetryDelays{100ms, 500ms});
        _loginViewModel = std::make_unique<LoginViewModel>(auth, _storage, *_connection);
        _navigator = std::make_shared<RecordingNavigator>();
    }

    void cleanup()
    {
        _view.reset();
        _viewModel.reset();
        _loginViewModel.reset();
        _window.reset();
        _connection.reset();
    }

    // The build embeds the four weights; without them Qt would quietly fall back to another face.
    void theEmbeddedFaceServesEveryWeight_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("style");
        QTest::newRow("400") << int(QFont::Normal) << "Regular";
        QTest::newRow("500") << int(QFont::Medium) << "Medium";
        QTest::newRow("600") << int(QFont::DemiBold) << "SemiBold";
        QTest::newRow("700") << int(QFont::Bold) << "Bold";
    }

    void theEmbeddedFaceServesEveryWeight()
    {
        QFETCH(int, weight);
        QFETCH(QString, style);
        loadAppFonts();
        const QFont font = appFont(16, QFont::Weight(weight));
        // QFont gives back what was asked for, while QFontInfo tells which face was really chosen.
        // Only the second can show that another font stepped in.
        const QFontInfo info(font);
        QCOMPARE(info.family(), "Pretendard");
        QCOMPARE(info.styleName(), style);
        QVERIFY(QFontMetrics(font).inFontUcs4(U'알'));
    }

    void formatDate_data()
    {
        QTest::addColumn<QDateTime>("createdAt");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        const QDate today(2024, 3, 5);
        const QDateTime morning(today, QTime(8, 0));
        QTest::newRow("today 00:05") << QDateTime(today, QTime(0, 5)) << morning << "오전 12:05";
        QTest::newRow("today 09:07") << QDateTime(today, QTime(9, 7)) << morning << "오전 09:07";
        QTest::newRow("today 11:59") << QDateTime(today, QTime(11, 59)) << morning << "오전 11:59";
        QTest::newRow("today 12:30") << QDateTime(today, QTime(12, 30)) << morning << "오후 12:30";
        QTest::newRow("today 15:04") << QDateTime(today, QTime(15, 4)) << morning << "오후 03:04";
        QTest::newRow("today 23:59") << QDateTime(today, QTime(23, 59)) << morning << "오후 11:59";
        QTest::newRow("yesterday 23:59") << QDateTime(today.addDays(-1), QTime(23, 59)) << morning << "2024-03-04";
        QTest::newRow("tomorrow 00:00") << QDateTime(today.addDays(1), QTime(0, 0)) << morning << "2024-03-06";
        QTest::newRow("5 March 2024 on another day")
            << QDateTime(today, QTime(9, 7)) << QDateTime(QDate(2024, 6, 1), QTime(9, 7)) << "2024-03-05";
        QTest::newRow("same day, another year") << QDateTime(QDate(2023, 3, 5), QTime(9, 7)) << morning << "2023-03-05";
        QTest::newRow("year below 1000") << QDateTime(QDate(987, 1, 2), QTime(10, 0)) << morning << "0987-01-02";
    }

    void formatDate()
    {
        QFETCH(QDateTime, createdAt);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        // The leading "::" is needed because inside the class the plain name means this test slot
        // and not the function under test.
        QCOMPARE(::formatDate(createdAt.toMSecsSinceEpoch(), now), text);
    }

    void cardBackgroundAndBadge_data()
    {
        QTest::addColumn<qint64>("unreadCount");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("badge");
        QTest::newRow("read") << qint64(0) << QColor(Qt::white) << false;
        QTest::newRow("3 unread") << qint64(3) << NoticidationCardWidget::unreadBackground << true;
    }

    void cardBackgroundAndBadge()
    {
        QFETCH(qint64, unreadCount);
        QFETCH(QColor, background);
        QFETCH(bool, badge);
        NotificationListModel model;
        // The model is filled by hand and painted by the delegate in a bare list, so neither a
        // view model nor the peer has a part in the result.
        model.setRows({NotificationModel::fromJson(row(1, unreadCount))});
        QListView list;
        list.setModel(&model);
        NoticidationCardWidget card;
        list.setItemDelegate(&card);
        list.resize(486, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QRect rect = list.visualRect(model.index(0));
        // Makes sure the delegate gave the row a real height before pixels inside it are judged.
        QVERIFY(rect.height() > 60);
        QCOMPARE(rect.width(), list.viewport()->width());
        const QImage image = listImage(&list);
        QCOMPARE(cardBackground(image, rect), background);
        QCOMPARE(hasBadge(image, rect), badge);
    }

    void longMessagesStopAtThreeLinesWithAnEllipsis()
    {
        const QString longText = QString("매물 문의드립니다 ").repeated(40);
        const QStringList lines = NoticidationCardWidget::contentLines(longText, 300);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        // A line break in the text starts a new line, and a text that fits gets no ellipsis.
        QCOMPARE(NoticidationCardWidget::contentLines("첫 줄\n둘째 줄", 300), (QStringList{"첫 줄", "둘째 줄"}));
        // Four short lines: the fourth is dropped and the third becomes "3…", so the ellipsis
        // marks dropped lines even where the third had room to spare.
        const QStringList broken = NoticidationCardWidget::contentLines("1\n2\n3\n4", 300);
        QCOMPARE(broken, (QStringList{"1", "2", "3" + QString(QChar(0x2026))}));
    }

    void aHugeMessageShowsAsItsBeginningDoes_data()
    {
        QTest::addColumn<QString>("head");
        QTest::newRow("words") << QString("매물 문의드립니다 ").repeated(40);
        QTest::newRow("one long word") << QString("a").repeated(3000);
        // The first line is used up by one letter, so the long rest has to fill the other two.
        QTest::newRow("a short first line") << QString("네\n");
        // Here the head alone fills the three lines, two of them blank; what follows may show up
        // as nothing but the ellipsis.
        QTest::newRow("blank lines") << QString("네\n\n\n");
        QTest::newRow("nothing but the rest") << QString();
    }

    // Only what three lines can hold is laid out: the rest of a 5 MB message changes nothing
    // on the card, and its tail never shows.
    void aHugeMessageShowsAsItsBeginningDoes()
    {
        QFETCH(QString, head);
        // Builds head, filler and a closing mark. The mark stands at the very end, so finding it
        // on the card would mean that the tail was shown.
        const auto message = [&head](int filler) { return head + QString(QChar(u'가')).repeated(filler) + QStringLiteral("끝"); };
        const QStringList lines = NoticidationCardWidget::contentLines(message(5'000'000), 300);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
        // The lines are joined before the search, so the mark is found whichever line it is in.
        QVERIFY(!lines.join(QString()).contains(QStringLiteral("끝")));
        // 5,000,000 and 20,000 filler letters must give the same three lines: past what fits, the
        // length makes no difference.
        QCOMPARE(lines, NoticidationCardWidget::contentLines(message(20000), 300));
    }

    void startsWithoutEverBeingShownAndStopsTheRenewalOnDispose()
    {
        // A window that starts hidden (at login, or closed to the tray during the splash)
        // never paints; the agent must still get the list, the connection and the renewal.
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::userIdIndex, "555"));
        _peer->scriptJson("GET", recentPath, 200, envelope("1000", rows(2)));
        _view = std::make_unique<NotificationView>(*_viewModel, *_loginViewModel, *_connection, *_signInLinks, _navigator, "1001");
        QTRY_COMPARE(_view->listModel()->rowCount(), 2);
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        QCOMPARE(_peer->realtime()["joins"][0]["args"][0]["id"], "1001");  // the screen's id, not the stored one
        QVERIFY(_loginViewModel->isRefreshTimerRunning());
        QVERIFY(!_view->isVisible());
        const QJsonArray requests = _peer->requests();
        QCOMPARE(requests.size(), 1);  // the list, asked for once
        QCOMPARE(requests.first()["path"].toString(), recentPath);

        _view.reset();
        QVERIFY(!_loginViewModel->isRefreshTimerRunning());
    }

    void theBackendEndingTheSessionLogsOut_data()
    {
        QTest::addColumn<bool>("listFails");
        QTest::newRow("the list is refused") << true;
        QTest::newRow("the renewal is refused") << false;
    }

    void theBackendEndingTheSessionLogsOut()
    {
        QFETCH(bool, listFails);
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "tok"));
        // A dead token's logout is refused too; the agent is signed out all the same.
        _peer->scriptJson("POST", "/api/v1/logout", 401, envelope("1002"));
        if (listFails) {
            QTest::ignoreMessage(QtWarningMsg, "NotificationViewModel._getNotificationList: the server answered with status 401");
            _peer->scriptJson("GET", recentPath, 401, envelope("1002"));
            _view = std::make_unique<NotificationView>(*_viewModel, *_loginViewModel, *_connection, *_signInLinks, _navigator, "1001");
            _view->show();
        } else {
            showView(rows(1));
            _loginViewModel->add(UpdateFeedbackMessageEvent{sessionExpiredMessage});
            _loginViewModel->add(LoginFailureEvent{});
        }
        QTRY_COMPARE(_navigator->routes, QStringList{"/login"});
        QCOMPARE(_loginViewModel->feedbackMessage(), sessionExpiredMessage);
        QCOMPARE(awaitTask(_storage->getFromLocalStorage(LocalStorageKey::accessToken)), std::nullopt);
        QVERIFY(_view->findChild<QWidget*>("emptyText")->isVisible());
    }

    void aListWithoutAnswerShowsOfflineAndKeepsTheAgent()
    {
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "tok"));
        showView(rows(2));
        QVERIFY(!_view->isOfflineBarShown());
        _peer->scriptJson("GET", recentPath, 500, envelope("9999"));
        _viewModel->add(GetNotificationList{});
        QTRY_VERIFY(_view->isOfflineBarShown());
        auto* bar = _view->findChild<QLabel*>("offlineBar");
        QCOMPARE(bar->text(), AlertCenter::offlineText);
        QCOMPARE(bar->font().pixelSize(), 13);
        QVERIFY(bar->y() >= _view->findChild<QWidget*>("appBar")->geometry().bottom());
        QCOMPARE(_view->listModel()->rowCount(), 2);
        QVERIFY(_navigator->routes.isEmpty());
        _peer->scriptJson("GET", recentPath, 200, envelope("1000", rows(3)));
        QTRY_VERIFY(!_view->isOfflineBarShown());
        QCOMPARE(_view->listModel()->rowCount(), 3);
        QVERIFY(_navigator->routes.isEmpty());
    }

    void theScrollToTopButtonShowsFrom200Pixels()
    {
        showView(rows(60));
        QScrollBar* scroll = _view->listView()->verticalScrollBar();
        // Makes sure there is enough to scroll. With too few rows setValue() would stop at the
        // maximum, and the limit of 200 would not be reached.
        QVERIFY(scroll->maximum() > 400);
        // One pixel short of the limit; 200 itself already shows the button.
        scroll->setValue(199);
        QVERIFY(!_view->isScrollToTopShown());
        QVERIFY(_view->scrollToTopButton()->isHidden());

        scroll->setValue(200);
        QVERIFY(_view->isScrollToTopShown());
        QVERIFY(_view->scrollToTopButton()->isVisible());
        auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(_view->scrollToTopButton()->graphicsEffect());
        // setValue() notifies the view at once, so the fade has only just begun. The next line
        // lets the event loop run until it is finished.
        QVERIFY(opacity->opacity() < 1.0);  // fading in
        QTRY_COMPARE(opacity->opacity(), 1.0);

        QTest::mouseClick(_view->scrollToTopButton(), Qt::LeftButton);
        // Checked without waiting: the list jumps to the top within the click and does not glide
        // there.
        QCOMPARE(scroll->value(), 0);
        QVERIFY(!_view->isScrollToTopShown());
        QVERIFY(_view->scrollToTopButton()->isHidden());  // at once, no fade out
    }

    void aCardWhoseLinkOpensIsRead()
    {
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "stored-token"));
        // Differs from the stored token on purpose. The address expected below carries
        // "live-token", so the link takes the token of the running login.
        ServiceLocator::instance().get<LoginStatusService>()->login("live-token");
        showView({row(1, 3), row(2, 1)});
        clickCard(0);
        QTRY_COMPARE(vmRows()[0]->unreadCount, 0);
        QCOMPARE(_browser.opened, QStringList{"https://admin.example.com/login-token?x-auth-token=live-token&callback-url=chat/1"});
        // Opening one card must leave the unread count of its neighbour alone.
        QCOMPARE(vmRows()[1]->unreadCount, 1);
        QVERIFY(!_view->isSnackBarShown());
        const QImage image = listImage(_view->listView());
        QCOMPARE(cardBackground(image, cardRect(0)), QColor(Qt::white));
        QVERIFY(!hasBadge(image, cardRect(0)));
        // A click is not keyboard focus: the card looks as it always did.
        QVERIFY(!_view->listView()->hasFocus());
        QVERIFY(!hasFocusRing(image, cardRect(0)));
    }

    void aCardWhoseLinkCannotOpenShowsTheSnackBar()
    {
        showView({row(1, 3)});
        // An address of a kind that nothing on this desktop opens.
        qputenv("TOVANEL_PROD_ADMIN_URL", "tovanel-nowhere:/");
        // The address was changed after the view was built and must still count, so it has to be
        // looked up when a card is opened.
        clickCard(0);
        QTRY_VERIFY(_view->isSnackBarShown());
        QCOMPARE(_view->snackBarText(), "알 수 없는 페이지 입니다.");
        // The messages stay unread when the page did not open; otherwise the agent would lose the
        // sign that a customer is waiting.
        QCOMPARE(vmRows()[0]->unreadCount, 3);
        QVERIFY(_browser.opened.isEmpty());
        QVERIFY(hasBadge(listImage(_view->listView()), cardRect(0)));
    }

    // A live message must not make the list start over: that is what keeps thousands of rows
    // smooth and the scroll position where it was.
    void liveChangesMoveRowsInsteadOfResettingTheList()
    {
        showView(rows(2000));
        NotificationListModel* model = _view->listModel();
        QScrollBar* scroll = _view->listView()->verticalScrollBar();
        scroll->setValue(5000);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);

        _viewModel->add(ReceiveNotification{payload(300 + 1500), "1001"});  // row 1500, known
        QCOMPARE(moves.size(), 1);
        _viewModel->add(ReceiveNotification{payload(99999), "1001"});  // a new conversation
        QCOMPARE(inserts.size(), 1);
        _viewModel->add(ReadNotification{vmRows()[0]});
        const int oneLine = cardRect(0).height();
        _viewModel->add(ReceiveNotification{payload(99999, QString("긴 메시지 ").repeated(30)), "1001"});  // already first
        QTRY_VERIFY(cardRect(0).height() > oneLine);                                                       // measured again for its three lines
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model->rows(), vmRows());
        QCOMPARE(model->rowAt(1)->id, 1500);
        QCOMPARE(scroll->value(), 5000);
    }

    // Rows far down start with an estimated height; once measured, a one-line card far down is
    // as high as one at the top (narrow letters: the estimate takes them for two lines).
    void farRowsGetTheirRealHeight()
    {
        QJsonArray list;
        for (int id = 1; id <= 300; ++id)
            list.append(row(id, 0, QString("i").repeated(70) + QString::number(id)));
        showView(list);
        const int oneLine = cardRect(0).height();
        // Waited for, since the real heights may come some time after the list is shown; row 299
        // is the last one.
        QTRY_COMPARE(cardRect(150).height(), oneLine);
        QTRY_COMPARE(cardRect(299).height(), oneLine);
    }

    // The cards' list keeps its heights itself instead of laying every row out again after each
    // change. Through every kind of live change it must still paint, place and find the cards,
    // light the one under the pointer and move the keyboard through them as a plain QListView
    // with the same cards does; the first change comes while far cards are still estimated.
    void cardsStandAndMoveAsInAPlainListView()
    {
        const QStringList texts{"네", QString("주차 가능한가요? ").repeated(6), "첫 줄\n둘째 줄", QString("i").repeated(70),
                                QString("매물 문의드립니다 ").repeated(40)};
        QList<std::shared_ptr<NotificationModel>> fetched;
        for (qint64 id = 1; id <= 150; ++id)
            fetched.append(NotificationModel::fromJson(row(id, id % 2, texts[id % texts.size()])));
        ConversationList conversations;
        conversations.follow(fetched);
        NotificationListModel model;
        model.setRows(conversations.rows());
        CardListView cards([](const QModelIndex&) {}, [](const QModelIndex&, const QPoint&, bool) {});
        QListView plain;
        NoticidationCardWidget plainCard;
        plain.setItemDelegate(&plainCard);
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QList<QListView*> views{&cards, &plain};
        // Apart, so that the pointer moves when it goes from one to the other, and away from
        // where earlier tests left the pointer (a scroll lights the card under it).
        cards.move(50, 50);
        plain.move(70, 70);
        for (QListView* view : views) {
            view->setModel(&model);
            view->setMouseTracking(true);
            view->viewport()->setAttribute(Qt::WA_Hover);
            view->resize(WindowService::windowSize);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }

        // The first difference between the two, or nothing.
        const auto difference = [&]() -> QString {
            const auto text = [](const QRect& rect) {
                return QStringLiteral("%1x%2 at %3").arg(rect.width()).arg(rect.height()).arg(rect.top());
            };
            for (int at = 0; at < model.rowCount(); ++at) {
                const QModelIndex index = model.index(at);
                if (cards.visualRect(index) != plain.visualRect(index))
                    return QStringLiteral("row %1 is %2 instead of %3")
                        .arg(at)
                        .arg(text(cards.visualRect(index)), text(plain.visualRect(index)));
            }
            if (cards.verticalScrollBar()->maximum() != plain.verticalScrollBar()->maximum())
                return QStringLiteral("scrolls to %1 instead of %2")
                    .arg(cards.verticalScrollBar()->maximum())
                    .arg(plain.verticalScrollBar()->maximum());
            for (int y = 0; y < cards.viewport()->height(); y += 7)
                if (cards.indexAt({100, y}) != plain.indexAt({100, y}))
                    return QStringLiteral("finds row %1 at %2 instead of %3")
                        .arg(cards.indexAt({100, y}).row())
                        .arg(y)
                        .arg(plain.indexAt({100, y}).row());
            if (listImage(&cards) != listImage(&plain))
                return QStringLiteral("paints otherwise");
            return {};
        };
        const auto scrollBothTo = [&](int value) {
            for (QListView* view : views)
                view->verticalScrollBar()->setValue(value);
        };
        const auto message = [&](qint64 consultingId, const QString& contents) {
            const std::shared_ptr<NotificationModel> known = conversations.firstOf(consultingId);
            auto renewed = known ? std::make_shared<NotificationModel>(*known) : NotificationModel::fromJson(row(consultingId - 300, 0));
            renewed->lastChatContentDto = std::make_shared<LastChatContentDto>(*renewed->lastChatContentDto);
            renewed->lastChatContentDto->contents = contents;
            ++renewed->unreadCount;
            model.setRows(conversations.rows(), conversations.putFirst(std::move(renewed)));
        };

        // The list taken whole again: its far cards are estimates until their idle slices, and a
        // message comes from one of them before its slice does.
        QList<std::shared_ptr<NotificationModel>> again;
        for (const std::shared_ptr<NotificationModel>& fetchedRow : std::as_const(fetched))
            again.append(std::make_shared<NotificationModel>(*fetchedRow));
        conversations.follow(again);
        model.setRows(conversations.rows());
        (void)cards.visualRect(model.index(0));  // the layout Qt would run at the next turn
        QVERIFY(cards.isMeasuring());
        message(300 + 140, texts[4]);
        QTRY_VERIFY(!cards.isMeasuring());
        QCOMPARE(difference(), QString());
        message(300 + 100, texts[0]);  // from the middle, fewer lines
        QCOMPARE(difference(), QString());
        message(999, texts[1]);  // a new conversation
        QCOMPARE(difference(), QString());
        message(999, texts[4]);  // already first, more lines
        QCOMPARE(difference(), QString());
        model.setRows(conversations.rows(), conversations.markRead(model.rowAt(5)->id));
        QCOMPARE(difference(), QString());
        model.setMutedConversations({model.rowAt(2)->lastChatContentDto->consultingId});
        QCOMPARE(difference(), QString());
        scrollBothTo(3000);
        message(300 + 60, texts[2]);  // above the screen: the cards on it move down
        QCOMPARE(cards.verticalScrollBar()->value(), 3000);
        QCOMPARE(difference(), QString());

        // The pointer lights the same card as in the plain list (one list at a time: the other
        // hears the pointer leave).
        const QRect hovered = cards.visualRect(cards.indexAt({100, 150}));
        const QColor unlit = cardBackground(listImage(&cards), hovered);
        const QPoint pointer = cards.viewport()->mapTo(&cards, hovered.center());
        QTest::mouseMove(plain.windowHandle(), pointer);
        QTRY_VERIFY(cardBackground(listImage(&plain), hovered) != unlit);
        const QImage litPlain = listImage(&plain);
        QTest::mouseMove(cards.windowHandle(), pointer);
        QTRY_VERIFY(cardBackground(listImage(&cards), hovered) != unlit);
        QCOMPARE(listImage(&cards), litPlain);

        // The keyboard from the top: pages, single steps and both ends.
        scrollBothTo(0);
        for (QListView* view : views)
            view->setCurrentIndex(model.index(0));
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Up, Qt::Key_End,
                                  Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_Home}) {
            for (QListView* view : views)
                QTest::keyClick(view, key);
            QCOMPARE(cards.currentIndex().row(), plain.currentIndex().row());
            QCOMPARE(cards.verticalScrollBar()->value(), plain.verticalScrollBar()->value());
        }

        // Still the list a screen reader knows, card by card.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&cards);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::List);
        QCOMPARE(accessible->childCount(), model.rowCount());
        QCOMPARE(accessible->child(1)->text(QAccessible::Name), model.index(1).data(Qt::AccessibleTextRole).toString());
    }

    // A new conversation in a full list: the least recent card goes, and the heights left add
    // up to what the scroll bar spans.
    void aFullListDropsItsLastCard()
    {
        QList<std::shared_ptr<NotificationModel>> fetched;
        for (qint64 id = 1; id <= ConversationList::maxConversations; ++id)
            fetched.append(NotificationModel::fromJson(row(id, 0)));
        ConversationList conversations;
        conversations.follow(fetched);
        NotificationListModel model;
        model.setRows(conversations.rows());
        CardListView cards([](const QModelIndex&) {}, [](const QModelIndex&, const QPoint&, bool) {});
        cards.setModel(&model);
        cards.resize(WindowService::windowSize);
        cards.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cards));
        const auto heightsAddUp = [&] {
            qint64 total = 0;
            for (int at = 0; at < model.rowCount(); ++at)
                total += cards.visualRect(model.index(at)).height();
            return total == cards.verticalScrollBar()->maximum() + cards.viewport()->height();
        };
        QVERIFY(heightsAddUp());

        const QPersistentModelIndex last(model.index(model.rowCount() - 1));
        const QString longText = QString("매물 문의드립니다 ").repeated(40);
        auto renewed = NotificationModel::fromJson(row(99999, 1, longText));
        model.setRows(conversations.rows(), conversations.putFirst(std::move(renewed)));
        QVERIFY(!last.isValid());
        QCOMPARE(model.rowCount(), ConversationList::maxConversations);
        QVERIFY(cards.visualRect(model.index(model.rowCount() - 1)).isValid());
        QVERIFY(cards.visualRect(model.index(0)).height() > cards.visualRect(model.index(1)).height());
        QVERIFY(heightsAddUp());
    }

    // What a screen reader says for a card, read the way it reads it: through the list's
    // accessible children. The card under test is the second, behind a plain one.
    void cardsReadAsASentence_data()
    {
        QTest::addColumn<qint64>("unreadCount");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QDateTime>("createdAt");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QString>("description");
        const QDateTime today(QDate::currentDate(), QTime(15, 4));
        const QDateTime anotherDay(QDate(2024, 3, 4), QTime(23, 59));
        QTest::newRow("unread, today") << qint64(3) << "주차 가능한가요?" << today << false
                                       << "고객2, 읽지 않은 메시지 3건, 주차 가능한가요?, 오후 03:04";
        QTest::newRow("read, another day") << qint64(0) << "네, 감사합니다!" << anotherDay << false << "고객2, 네, 감사합니다!, 2024-03-04";
        QTest::newRow("unread, muted") << qint64(12) << "사진 더 받을 수 있을까요?" << today << true
                                       << "고객2, 읽지 않은 메시지 12건, 사진 더 받을 수 있을까요?, 오후 03:04, 알림 꺼짐";
        QTest::newRow("read, muted, another day") << qint64(0) << "네" << anotherDay << true << "고객2, 네, 2024-03-04, 알림 꺼짐";
        QTest::newRow("line breaks") << qint64(0) << "욕실이랑\n베란다 쪽이요." << anotherDay << false
                                     << "고객2, 욕실이랑 베란다 쪽이요., 2024-03-04";
    }

    void cardsReadAsASentence()
    {
        QFETCH(qint64, unreadCount);
        QFETCH(QString, contents);
        QFETCH(QDateTime, createdAt);
        QFETCH(bool, muted);
        QFETCH(QString, description);
        NotificationListModel model;
        model.setRows({NotificationModel::fromJson(row(1, 0)),
                       NotificationModel::fromJson(row(2, unreadCount, contents, createdAt.toMSecsSinceEpoch()))});
        // The set holds conversation ids, so the second row is muted by 302 and not by 2.
        model.setMutedConversations(muted ? QSet<qint64>{302} : QSet<qint64>{});
        // This list has no card delegate, so the name and description have to come from the model
        // itself.
        QListView list;
        list.setModel(&model);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
        QVERIFY(accessible);
        QCOMPARE(accessible->childCount(), 2);
        QAccessibleInterface* card = accessible->child(1);
        QVERIFY(card);
        QCOMPARE(card->text(QAccessible::Name), "고객2");
        QCOMPARE(card->text(QAccessible::Description), description);
    }

    // The model takes each change its view model reports as that change (a move, an insert
    // in a full list, a repaint of the rows read), a change it cannot follow and a list taken
    // whole by comparing, and stays consistent for Qt's own checks of a model throughout.
    void theListModelTakesInEachChangeAsItCame()
    {
        QList<std::shared_ptr<NotificationModel>> fetched;
        for (qint64 id = 1; id <= ConversationList::maxConversations; ++id)
            fetched.append(NotificationModel::fromJson(row(id, id % 2)));
        ConversationList list;
        list.follow(fetched);
        NotificationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(list.rows());
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const auto holdsTheList = [&] {
            if (model.rowCount() != list.rows().size())
                return false;
            for (int at = 0; at < model.rowCount(); ++at)
                if (model.rowAt(at) != list.rows()[at])
                    return false;
            return true;
        };
        const auto message = [&](qint64 consultingId, qint64 id) {
            const std::shared_ptr<NotificationModel> known = list.firstOf(consultingId);
            auto renewed = known ? std::make_shared<NotificationModel>(*known) : NotificationModel::fromJson(row(id, 0));
            ++renewed->unreadCount;
            return list.putFirst(std::move(renewed));
        };

        // A message of the conversation at row 5000: that row alone moves, and what the agent
        // pointed at follows its row.
        const QPersistentModelIndex moved(model.index(5000));
        const QPersistentModelIndex above(model.index(100));
        model.setRows(list.rows(), message(5300 + 1, 0));
        QVERIFY(holdsTheList());
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moved.row(), 0);
        QCOMPARE(above.row(), 101);

        // A new conversation in a full list: the least recent row makes room.
        const QPersistentModelIndex last(model.index(model.rowCount() - 1));
        model.setRows(list.rows(), message(99999, 99999 - 300));
        QVERIFY(holdsTheList());
        QCOMPARE(removals.size(), 1);
        QCOMPARE(inserts.size(), 1);
        QVERIFY(!last.isValid());
        QCOMPARE(model.rowCount(), ConversationList::maxConversations);

        // A read repaints the rows it changed, and nothing else.
        changes.clear();
        const int readAt = 7;
        const NotificationListChange read = list.markRead(model.rowAt(readAt)->id);
        model.setRows(list.rows(), read);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), readAt);
        QCOMPARE(changes[0][1].toModelIndex().row(), readAt);
        model.setRows(list.rows(), NotificationListChange::unchanged(list.rows()));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(resets.size(), 0);

        // A state the model never saw: the change does not lead from its rows, so it compares.
        message(5300 + 2, 0);
        model.setRows(list.rows(), message(5300 + 3, 0));
        QVERIFY(holdsTheList());
        QCOMPARE(resets.size(), 1);

        // A fetched list is taken whole.
        list.follow(QList<std::shared_ptr<NotificationModel>>{fetched.mid(0, 3)});
        model.setRows(list.rows());
        QVERIFY(holdsTheList());
        QCOMPARE(resets.size(), 2);
        QCOMPARE(moves.size(), 1);
    }

    // Every published state carries the muted set; only a change repaints, and only the cards
    // whose mark it changes.
    void theMutedSetRepaintsOnlyTheCardsItChanges()
    {
        NotificationListModel model;
        model.setRows({NotificationModel::fromJson(row(1, 0)), NotificationModel::fromJson(row(2, 0)), NotificationModel::fromJson(row(3, 0))});
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setMutedConversations({302, 999});  // 999 is in no row
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 1);
        QCOMPARE(changes[0][1].toModelIndex().row(), 1);
        model.setMutedConversations({999, 302});
        QCOMPARE(changes.size(), 1);
        model.setMutedConversations({303});
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes[1][0].toModelIndex().row(), 1);
        QCOMPARE(changes[2][0].toModelIndex().row(), 2);
        QVERIFY(!model.index(1).data(NotificationListModel::mutedRole).toBool());
        QVERIFY(model.index(2).data(NotificationListModel::mutedRole).toBool());
    }

    void aCardsMenuMutesAndUnmutesItsConversation_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::newRow("right click") << "right click";
        QTest::newRow("menu key") << "menu key";
        QTest::newRow("Shift+F10") << "Shift+F10";
    }

    void aCardsMenuMutesAndUnmutesItsConversation()
    {
        QFETCH(QString, opening);
        showView({row(1, 0), row(2, 2)});
        QListView* list = _view->listView();
        const QModelIndex second = _view->listModel()->index(1);
        const auto openMenu = [&]() -> QMenu* {
            if (opening == "right click") {
                // Through the window, as the system delivers it: that is where a right press becomes a menu request.
                QTest::mouseClick(_view->windowHandle(), Qt::RightButton, {}, list->viewport()->mapTo(_view.get(), cardRect(1).center()));
            } else {
                list->setFocus(Qt::TabFocusReason);
                list->setCurrentIndex(second);
                if (opening == "menu key")
                    QTest::keyClick(list, Qt::Key_Menu);
                else
                    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
            }
            return _view->cardMenu();
        };
        // From the keyboard the first item is ready for Enter and the arrow moves on; the
        // pointer clicks the item.
        const auto choose = [&](QMenu* menu, int item) {
            if (opening == "right click") {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(item)).center());
                return;
            }
            for (int step = 0; step < item; ++step)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        };

        QMenu* menu = openMenu();
        QVERIFY(menu);
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), NotificationView::markReadText);
        QCOMPARE(menu->actions().at(1)->text(), NotificationView::muteText);
        choose(menu, 1);
        QTRY_VERIFY(second.data(NotificationListModel::mutedRole).toBool());
        QCOMPARE(_viewModel->state()->mutedConversations, QSet<qint64>{302});
        QVERIFY(!_view->listModel()->index(0).data(NotificationListModel::mutedRole).toBool());
        const QImage image = listImage(list);
        QVERIFY(hasMutedBell(image, cardRect(1)));
        QVERIFY(!hasMutedBell(image, cardRect(0)));
        QTRY_VERIFY(!_view->cardMenu());

        menu = openMenu();
        QVERIFY(menu);
        QCOMPARE(menu->actions().at(1)->text(), NotificationView::unmuteText);
        choose(menu, 1);
        QTRY_VERIFY(!second.data(NotificationListModel::mutedRole).toBool());
        QVERIFY(_viewModel->state()->mutedConversations.isEmpty());
        QVERIFY(!hasMutedBell(listImage(list), cardRect(1)));
        // A menu is not a tap: nothing was opened, nothing read.
        QVERIFY(_browser.opened.isEmpty());
        QCOMPARE(vmRows()[1]->unreadCount, 2);
        QTRY_VERIFY(!_view->cardMenu());

        // Answered from the phone: read here, and still no page opened.
        menu = openMenu();
        QVERIFY(menu);
        choose(menu, 0);
        QTRY_COMPARE(vmRows()[1]->unreadCount, 0);
        QVERIFY(_browser.opened.isEmpty());
        QTRY_VERIFY(!_view->cardMenu());
        menu = openMenu();
        QVERIFY(menu);
        QVERIFY(!menu->actions().at(0)->isEnabled());
        menu->close();
    }

    // Tab from the app bar reaches the list; the arrows move between cards, the focused one
    // wears a ring, and Enter opens it as a click would.
    void theKeyboardOpensTheFocusedCard()
    {
        ServiceLocator::instance().get<LoginStatusService>()->login("live-token");
        showView({row(1, 3), row(2, 1)});
        // Key focus exists only in an active window; without this wait the Tab below could go
        // nowhere.
        QVERIFY(QTest::qWaitForWindowActive(_view.get()));
        QListView* list = _view->listView();
        QWidget* menuButton = _view->findChild<QWidget*>("menuButton");
        menuButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(menuButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // Nothing was current before, so arriving by Tab has to choose the first card for the
        // arrows to start from.
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(hasFocusRing(listImage(list), cardRect(0)));

        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        const QImage image = listImage(list);
        QVERIFY(hasFocusRing(image, cardRect(1)));
        QVERIFY(!hasFocusRing(image, cardRect(0)));

        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(vmRows()[1]->unreadCount, 0);
        QCOMPARE(_browser.opened, QStringList{"https://admin.example.com/login-token?x-auth-token=live-token&callback-url=chat/2"});
        // The first card was focused on the way but not opened, so its count stays at 3.
        QCOMPARE(vmRows()[0]->unreadCount, 3);

        // The ring is the keyboard's: it leaves with the focus.
        QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), menuButton);
        QVERIFY(!hasFocusRing(listImage(list), cardRect(1)));
    }

    void escapeClosesTheSideBar()
    {
        showView({row(1, 0)});
        QVERIFY(QTest::qWaitForWindowActive(_view.get()));
        auto* menuButton = _view->findChild<QAbstractButton*>("menuButton");
        menuButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(menuButton, Qt::Key_Space);
        QVERIFY(_view->isSideBarOpen());
        // The open bar comes next after the button that opened it, before the list it covers.
        QTest::keyClick(menuButton, Qt::Key_Tab);
        auto* item = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        QVERIFY(item);
        QCOMPARE(item->text(), "매물 관리");

        // Sent to the item inside the bar. Closing has to hand the focus back to the button that
        // opened it, or the keyboard user would be left on something hidden.
        QTest::keyClick(item, Qt::Key_Escape);
        QVERIFY(!_view->isSideBarOpen());
        QCOMPARE(QApplication::focusWidget(), menuButton);
        // With the bar already closed, Escape must do nothing; it closes and does not toggle.
        QTest::keyClick(menuButton, Qt::Key_Escape);
        QVERIFY(!_view->isSideBarOpen());
    }

    void everyControlHasAName()
    {
        showView({row(1, 0)});
        // Compared with an empty list rather than by its size, so that a failure prints the
        // entries found.
        QCOMPARE(unnamedControls(_view.get()), QStringList());
        QCOMPARE(accessibleName(_view->findChild<QWidget*>("menuButton")), "메뉴");
        QCOMPARE(accessibleName(_view->scrollToTopButton()), "맨 위로");
        QCOMPARE(accessibleName(_view->listView()), "고객 알림");
    }

    void versionDisplayShowsNothingUntilTheVersionIsKnown()
    {
        Gate answer;
        // Declared after the gate, so the label is destroyed before it; the loader refers to the
        // gate while it waits.
        VersionDisplay display(nullptr, [&answer]() -> QCoro::Task<QString> {
            co_await qCoro(&answer, &Gate::opened);
            co_return QStringLiteral("1.0.3");
        });
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        QCOMPARE(display.text(), QString());
        // Runs the event loop for a moment, giving a text that comes too early the chance to
        // appear.
        QTest::qWait(10);
        QCOMPARE(display.text(), QString());
        emit answer.opened();
        QTRY_COMPARE(display.text(), "1.0.3");

        // Without a loader of its own, the label has to find the version of the installed package.
        VersionDisplay installed;
        installed.show();
        QTRY_COMPARE(installed.text(), PackageInfo::current().version);
    }
};

// Three classes here carry Q_OBJECT, so the generated code included below is needed for the
// recorder's slot and the gate's signal as well as for the test slots.
TOVANEL_TEST_MAIN(TestNotificationView)
#include "test_notification_view.moc"
