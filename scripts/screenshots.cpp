// Renders every screen and state offscreen into PNG files, against the test peer on loopback:
//   tovanel_screenshots OUTDIR
// scripts/screenshots builds and runs it. Nothing here leaves this machine.

#include "core/fire_and_forget.h"
#include "core/service_locator.h"
#include "platform/assets.h"
#include "platform/package_info.h"
#include "platform/toast.h"
#include "services/alert_center.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/notification_settings.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/test_environment.h"
#include "viewmodels/login_view_model.h"
#include "viewmodels/notification_view_model.h"
#include "views/login/login_view.h"
#include "views/update/update_view.h"
#include "viewmodels/update_view_model.h"
#include "views/notification/notification_list_model.h"
#include "views/notification/notification_view.h"
#include "views/settings/notification_settings_view.h"
#include "views/widgets/app_font.h"
#include "views/widgets/title_bar_wrapper_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <cstdio>

namespace {

// Handed to every view in place of a real navigator: a view that asks for another route gets a
// no-op, so the screen being photographed stays in its window.
class StayingNavigator : public Navigator {
public:
    void pushAndRemoveAll(const QString&) override {}
};

const QString recentPath = QStringLiteral("/api/v1/message/chat/notifications/recent");

// Builds one list record whose other ids derive from `id`: for id 2 the message is 20, the member
// 102, the conversation (`consultingId`) 302 and the link chat/2. The muted-card screen relies on
// that 302. `isRead` follows from the count, so a row with unread messages can't also claim to be
// read.
QJsonObject row(qint64 id, const QString& name, const QString& contents, qint64 unreadCount, qint64 createdAt)
{
    const QJsonObject message{{"id", id * 10}, {"memberId", id + 100}, {"memberName", name}, {"managerId", 1001},
                              {"consultingId", id + 300}, {"type", 1}, {"state", 2}, {"confirm", 0},
                              {"contents", contents}, {"isRead", unreadCount == 0}, {"createdAt", createdAt}};
    return {{"id", id}, {"lastChatContentDto", message}, {"unreadCount", unreadCount}, {"linkUrl", "chat/" + QString::number(id)}};
}

// Returns five conversations per copy, so 1 gives a short list and 8 gives 40 rows, enough to
// scroll.
QJsonArray sampleRows(int copies)
{
    // Creation times count back from the moment of the run, so the rows are always 3 minutes, 47
    // minutes, 5 hours, 3 days and 40 days old, whatever the date.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = 60 * 1000;
    const QList<QJsonObject> base{
        row(1, "김민지", "안녕하세요. 올려주신 역삼동 오피스텔 아직 계약 가능한가요?", 3, now - 3 * minute),
        row(2, "이준호",
            "주차는 몇 대까지 가능한지, 관리비에 포함되는 항목이 무엇인지 알고 싶습니다. 그리고 반려동물(고양이 한 마리)도 "
            "함께 살 수 있는지 궁금해요. 이번 주말에 방문해서 직접 보고 싶은데 토요일 오후 2시쯤 괜찮으실까요?",
            1, now - 47 * minute),
        row(3, "박서연", "네, 감사합니다!", 0, now - 5 * 60 * minute),
        row(4, "최도윤", "전세 대출이 가능한 집인지 확인 부탁드립니다.", 0, now - 3 * 24 * 60 * minute),
        row(5, "정하은", "사진 몇 장 더 받아볼 수 있을까요?\n특히 욕실이랑 베란다 쪽이요.", 12, now - 40 * 24 * 60 * minute),
    };
    QJsonArray rows;
    for (int copy = 0; copy < copies; ++copy) {
        // Taken by value, because the next line changes the id and `base` must stay as it is for
        // the following copy.
        for (QJsonObject item : base) {
            // Keeps row ids distinct across copies: ids 1 to 5 become 11 to 15 in copy 1 and 71 to
            // 75 in copy 7. Only the outer id moves; the nested message, its conversation id and
            // the link repeat in each copy.
            item["id"] = item["id"].toInteger() + copy * 10;
            rows.append(item);
        }
    }
    return rows;
}

class Shooter {
public:
    explicit Shooter(QString folder) : _folder(std::move(folder)) {}

    // Puts the screen in a window of the program's size, inside the title bar, and waits
    // until `ready` holds (or a few seconds have passed) before taking the picture.
    template <typename Ready>
    void shoot(QWidget* screen, const QString& name, Ready ready, std::function<void()> prepare = {})
    {
        // Lives on the stack, so each picture gets a window of its own that is gone before the
        // next screen is made.
        TitleBarWrapperWidget window(screen);
        window.resize(WindowService::windowSize);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "screenshots: %s was never shown\n", qPrintable(name));
        QTest::qWait(50);
        if (prepare)
            prepare();
        // Starts after `prepare` has returned, so time spent there, such as waiting for rows,
        // doesn't shorten the five seconds allowed for `ready`.
        const QDeadlineTimer deadline(5000);
        // qWait runs the event loop between checks; a plain sleep would hold up the network
        // answers and signals that `ready` is waiting for.
        while (!ready() && !deadline.hasExpired())
            QTest::qWait(10);
        // A late screen is reported but still photographed, so the picture shows how far it got
        // and the remaining screens are still taken.
        if (!ready())
            std::fprintf(stderr, "screenshots: %s did not reach its state in time\n", qPrintable(name));
        QTest::qWait(450);  // lets fades and slides end
        QPixmap picture = window.grab();
        // A menu is a window of its own: it is drawn over the screen where it stands.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            QPainter painter(&picture);
            // The difference of the two global corners is the popup's place inside the picture: a
            // menu at (300, 200) over a window at (100, 50) is drawn at (200, 150).
            painter.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), popup->grab());
            painter.end();
            // Closed before the next call, which would otherwise find it as the active popup and
            // paint it over another screen.
            popup->close();
        }
        const QString path = QDir(_folder).filePath(name + QStringLiteral(".png"));
        if (!picture.save(path))
            std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(path));
        else
            std::printf("%s\n", qPrintable(path));
        window.hide();
    }

private:
    QString _folder;
};

}  // namespace

// Shows the update screen in a given state without running an update.
class StagedUpdateViewModel : public UpdateViewModel {
public:
    // The base class gets a new updater service and an empty callback; the screen's state comes
    // from `stage` alone.
    StagedUpdateViewModel() : UpdateViewModel(std::make_shared<UpdaterService>(), [] {}) {}
    void stage(UpdateState state) { publish(std::move(state)); }
};

int main(int argc, char* argv[])
{
    // Comes before QApplication, which chooses its platform plugin from the environment while it
    // is constructed.
    testEnvironment();
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tovanel_screenshots OUTDIR\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    loadAssets();
    loadAppFonts();

    Peer peer;
    qputenv("TOVANEL_PROD_ADMIN_URL", "https://admin.example.com/");
    qputenv("TOVANEL_PROD_SOCKET_BASE_URL", peer.socketUrl().toUtf8());
    ServiceLocator::instance().registerSingleton(std::make_shared<LoginStatusService>());
    auto storage = std::make_shared<LocalStorageService>();
    // Storage has to be ready before the lines below use it: the settings take its store, and the
    // remembered login writes to it.
    awaitTask(storage->ensureInitialized());
    const auto client = awaitTask(createNetworkClient());
    const auto auth = std::make_shared<AuthService>(client, peer.baseUrl());
    ConnectionState connection;
    const auto signInLinks = std::make_shared<SignInLinks>(storage);
    WindowService windowService(nullptr);
    // This view model and the notification one are shared by all the screens that use them, so
    // state left by one picture is still there for the next. That makes the order of the blocks
    // below matter.
    LoginViewModel loginViewModel(auth, storage, connection);
    const auto settings = std::make_shared<NotificationSettings>(storage->store());
    NotificationViewModel notificationViewModel(
        std::make_shared<SocketService>(), std::make_shared<NotificationService>(client, peer.baseUrl()), auth, storage, signInLinks,
        std::make_shared<AlertCenter>(windowService, connection, Toast::create(PackageInfo::current(), nullptr, nullptr), settings),
        connection);
    const auto navigator = std::make_shared<StayingNavigator>();
    Shooter shooter(folder);

    // Login screen
    {
        auto* view = new LoginView(loginViewModel, navigator);
        shooter.shoot(view, "login-empty", [view] { return view->isOpened(); });
    }
    {
        // Scripted before the click in `prepare`, so the refusal is waiting when the login request
        // arrives and the view has a message to show.
        peer.scriptJson("POST", "/api/v1/login", 401, envelope("1997"));
        auto* view = new LoginView(loginViewModel, navigator);
        shooter.shoot(view, "login-message", [view] { return !view->messageLabel()->text().isEmpty(); }, [view] {
            view->userIdBox()->setText("agent01");
            view->passwordBox()->setText("secret");
            view->loginButton()->click();
        });
    }
    {
        // Must follow "login-empty": the user id stays in the storage that all the login views
        // share. It is saved before the view is made, so the view can open with it.
        awaitTask(storage->saveToLocalStorage(LocalStorageKey::userId, "agent01"));
        auto* view = new LoginView(loginViewModel, navigator);
        shooter.shoot(view, "login-remembered", [view] { return view->isOpened() && view->rememberBox()->isChecked(); });
    }

    // Notification screen
    const auto kind = [&] { return notificationViewModel.state()->kind; };
    // Has its own five-second limit and only reports a timeout. The steps after it act on
    // particular rows, so they call it first.
    const auto awaitRows = [&] {
        if (!QTest::qWaitFor([&] { return !notificationViewModel.state()->notifications.isEmpty(); }, 5000))
            std::fprintf(stderr, "screenshots: the list did not arrive\n");
    };
    {
        // The answer is held for 30 seconds, well past the 5-second deadline and the final wait,
        // so the list is still loading when the picture is taken.
        peer.script("GET", recentPath, QJsonObject{{"status", 200}, {"delayMs", 30000}, {"body", envelope("1000", QJsonArray{})}});
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-loading", [&] { return kind() == NotificationStateKind::notificationLoading; });
    }
    // The next screen requests the same path, and the delayed answer is meant for "list-loading"
    // alone.
    peer.reset();
    {
        peer.scriptJson("GET", recentPath, 200, envelope("1000", QJsonArray{}));
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-empty", [&] { return kind() == NotificationStateKind::notificationState; });
    }
    {
        peer.scriptJson("GET", recentPath, 200, envelope("1000", sampleRows(1)));
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-rows", [&] { return !notificationViewModel.state()->notifications.isEmpty(); });
    }
    {
        peer.scriptJson("GET", recentPath, 200, envelope("1000", sampleRows(8)));
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-scrolled", [view] { return view->isScrollToTopShown(); }, [&, view] {
            awaitRows();
            // Gives the list time to lay out its rows. A scroll bar clamps its value to its
            // current range, so setting 640 before the range has grown would leave the list near
            // the top.
            QTest::qWait(50);
            view->listView()->verticalScrollBar()->setValue(640);
        });
    }
    {
        peer.scriptJson("GET", recentPath, 200, envelope("1000", sampleRows(1)));
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-side-bar", [view] { return view->isSideBarOpen(); }, [view] { view->openSideBar(); });
    }
    {
        peer.scriptJson("GET", recentPath, 200, envelope("1000", sampleRows(1)));
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-snack-bar", [view] { return view->isSnackBarShown(); }, [&, view] {
            awaitRows();
            // An address of a kind nothing on the desktop opens.
            qputenv("TOVANEL_PROD_ADMIN_URL", "tovanel-nowhere:/");
            // Started without waiting, so `prepare` returns and `shoot` can poll for the snack bar
            // while the tap is still being handled. `first()` needs a non-empty list, hence the
            // wait for rows above.
            fireAndForget(view->onTapNotificationCard(notificationViewModel.state()->notifications.first()), "tap: ");
        });
        // The environment belongs to the whole process, so the usual address is put back for the
        // screens that follow.
        qputenv("TOVANEL_PROD_ADMIN_URL", "https://admin.example.com/");
    }
    // The second conversation silenced: its card has the muted bell after the name.
    const qint64 mutedConversation = 302;
    // Index 1 is the second card, the row with id 2, whose conversation is 300 + 2 = 302. Asking
    // the model for the role makes the picture wait until the mute has reached the list.
    const auto isMarked = [](NotificationView* view) {
        return view->listModel()->index(1).data(NotificationListModel::mutedRole).toBool();
    };
    {
        peer.scriptJson("GET", recentPath, 200, envelope("1000", sampleRows(1)));
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-muted", [&, view] { return isMarked(view); }, [&] {
            awaitRows();
            notificationViewModel.add(MuteConversation{mutedConversation, true});
        });
    }
    {
        // The keyboard on the second card: the focus ring, and the card's menu the menu key opens.
        peer.scriptJson("GET", recentPath, 200, envelope("1000", sampleRows(1)));
        auto* view = new NotificationView(notificationViewModel, loginViewModel, connection, *signInLinks, navigator, "1001");
        shooter.shoot(view, "list-keyboard-menu", [view] { return view->cardMenu() && view->cardMenu()->isVisible(); }, [&, view] {
            awaitRows();
            QListView* list = view->listView();
            list->setFocus(Qt::TabFocusReason);
            // The current card is set before the key is sent, since the menu key acts on the
            // list's current item.
            list->setCurrentIndex(view->listModel()->index(1));
            QTest::keyClick(list, Qt::Key_Menu);
        });
    }
    // Undone only here, after "list-keyboard-menu", so the mute is still in force while that
    // picture is taken.
    notificationViewModel.add(MuteConversation{mutedConversation, false});

    // Settings screen, reached from the side bar.
    {
        auto* view = new NotificationSettingsView(*settings, navigator);
        // Nothing to wait for: only the fixed pauses in `shoot` come before the picture.
        shooter.shoot(view, "settings", [] { return true; });
    }

    // Update screen: each state staged as the view model publishes it.
    const std::pair<const char*, UpdateState> updateStates[] = {
        {"update-idle", UpdateState::initial()},
        {"update-running", UpdateState::loading()},
        {"update-cancelled", UpdateState::failure(QStringLiteral("업데이트 취소:\n설치하기를 취소하였습니다."))},
        {"update-failed", UpdateState::failure(QStringLiteral("업데이트 실패: 오류가 발생했습니다."))},
    };
    for (const auto& [name, updateState] : updateStates) {
        // A new view model for each state, declared before the view so that it exists when the
        // view takes its address, and kept until the picture is done.
        StagedUpdateViewModel updateViewModel;
        auto* view = new UpdateView(&updateViewModel);
        // The state is published from `prepare`, when the view is already on screen, so it arrives
        // as a change just as in a real update.
        shooter.shoot(view, name, [] { return true; }, [&updateViewModel, state = updateState] { updateViewModel.stage(state); });
    }

    // Both are closed while the peer, the storage and the application still exist; locals are
    // destroyed in reverse order only after the return.
    notificationViewModel.close();
    loginViewModel.close();
    // Screens that were late or could not be saved are reported on stderr only; the exit code
    // stays 0.
    return 0;
}
