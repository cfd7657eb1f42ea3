/*
 * Drives the root component, App, against a local peer that plays the backend, and checks which
 * screen, routes, requests and settings result. Before each test, init builds a fresh storage,
 * window service and Services. The test then stores its values, scripts the peer's answers and
 * only after that creates App, because start-up acts on whatever is in place by then. Start-up is
 * asynchronous, so tests wait for isLoading to turn false before they use the navigator or the
 * view models. cleanup takes the objects down with App first, as App is given references to the
 * others.
 */
#include "app/app.h"
#include "app/app_view_models.h"
#include "app/route_navigator.h"
#include "app/routes.h"
#include "app/splash_view.h"
#include "app/start_failure_view.h"
#include "core/failure.h"
#include "core/service_locator.h"
#include "platform/key_value_store.h"
#include "platform/local_single_instance.h"
#include "services/alert_center.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/notification_settings.h"
#include "services/services.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/test_environment.h"
#include "viewmodels/login_view_model.h"
#include "viewmodels/notification_view_model.h"
#include "views/settings/notification_settings_view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

// A secret store that cannot be read, as when the system keyring refuses the program.
class BrokenSecretStore : public SecretStore {
public:
    // Being a coroutine, this does not throw at the call: the exception is kept in the task and
    // rises where the caller awaits it.
    QCoro::Task<std::optional<QString>> read(const QString&) override
    {
        throw Failure(QStringLiteral("keyring refused"));
        // Never reached, but the keyword is what makes the function a coroutine. Without it the
        // throw would leave the call directly instead of travelling through the task.
        co_return std::nullopt;
    }
    QCoro::Task<> write(const QString&, const QString&) override { co_return; }
    QCoro::Task<> remove(const QString&) override { co_return; }
};

}  // namespace

// The root component against the peer, in a window service of its own.
class TestApp : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // Backs XDG_RUNTIME_DIR for one test. The directory is deleted with this object, so it has to
    // outlive the window service that runs while the variable points to it.
    std::unique_ptr<QTemporaryDir> _runtime;
    std::unique_ptr<WindowService> _windowService;
    std::unique_ptr<Services> _services;
    // Declared after _windowService and _services, which it is given by reference, so that
    // implicit destruction, which runs in reverse order, also takes it down first.
    std::unique_ptr<App> _app;
    std::shared_ptr<LocalStorageService> _storage;

    // Looked up on each call and not kept, since every test gets a new Services and a stored
    // pointer could belong to an earlier one.
    std::shared_ptr<LoginStatusService> loginStatus() { return ServiceLocator::instance().get<LoginStatusService>(); }

    // The class of the screen the window held when it was first shown.
    std::optional<QString> _shownFirst;

    // Installed on the window by initializeWindowThenRoot. Only the first Show is recorded, and a
    // Show that arrives before _app is assigned is passed over, because there is no root component
    // to ask for its screen.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !_shownFirst && _app)
            _shownFirst = QString::fromLatin1(_app->currentScreen()->metaObject()->className());
        // The base class returns false, so the window still handles the event; the filter only
        // watches.
        return QObject::eventFilter(watched, event);
    }

    // The entry sequence's order: the root component goes in right when initialize completes.
    QCoro::Task<> initializeWindowThenRoot()
    {
        // The filter goes in before App is built and without another suspension in between, so no
        // turn of the event loop can show the window unobserved.
        co_await _windowService->initialize();
        _windowService->window()->installEventFilter(this);
        _app = std::make_unique<App>(*_windowService);
    }

    // A start with nothing stored: the login screen once loaded.
    void startApp()
    {
        // With Services passed here start-up begins at once; the constructor without them leaves
        // App loading until start() is called.
        _app = std::make_unique<App>(*_windowService, *_services);
        QTRY_VERIFY(!_app->isLoading());
    }

private slots:
    void initTestCase()
    {
        // One peer serves the whole run and is reset before each test. Its addresses go into the
        // environment here, ahead of the first init, so that they are set before any Services
        // exists.
        _peer = std::make_unique<Peer>();
        qputenv("TOVANEL_PROD_REALTOR_BASE_URL", _peer->baseUrl().toUtf8());
        qputenv("TOVANEL_PROD_ADMIN_URL", _peer->baseUrl().toUtf8());
        qputenv("TOVANEL_PROD_SOCKET_BASE_URL", _peer->socketUrl().toUtf8());
    }

    void init()
    {
        _peer->reset();
        _storage = testEnvironment().startFresh();
        _runtime = std::make_unique<QTemporaryDir>();
        // Set before LocalSingleInstance is made, so that anything kept under the runtime
        // directory belongs to this test and not to the user's session.
        qputenv("XDG_RUNTIME_DIR", _runtime->path().toUtf8());
        _windowService = std::make_unique<WindowService>(std::make_unique<LocalSingleInstance>());
        awaitTask(_windowService->initialize());
        // Waits until the tray icon exists and the window is showing, so a test that hides the
        // window knows that no late first show will undo it.
        QTRY_VERIFY(_windowService->trayIcon() && _windowService->window()->isVisible());
        _services = std::make_unique<Services>();
    }

    void cleanup()
    {
        // The order matters: App goes before the Services and the window service it refers to, the
        // window service before its runtime directory is deleted, and the storage is cleared when
        // its users are gone.
        _app.reset();
        _services.reset();
        _storage.reset();
        _windowService.reset();
        _runtime.reset();
        testEnvironment().clearStorage();
    }

    void theSplashStaysUntilStartUpHasChosenTheFirstRoute()
    {
        // A token check that takes its time, and is then refused.
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("old")));
        // The 300 ms delay keeps the check unanswered while the splash is examined below. The 401
        // then sends start-up to the login route although a token was stored.
        _peer->script("GET", QStringLiteral("/api/check"),
                      {{"status", 401}, {"body", QJsonObject{{"code", "1002"}, {"message", "m"}}}, {"delayMs", 300}});
        _app = std::make_unique<App>(*_windowService, *_services);
        // While loading, navigator() and viewModels() are null, so a caller must not use them
        // before isLoading turns false.
        QVERIFY(_app->isLoading());
        QVERIFY(qobject_cast<SplashView*>(_app->currentScreen()));
        QVERIFY(!_app->navigator());
        QVERIFY(!_app->viewModels());

        QTRY_VERIFY(!_app->isLoading());
        QCOMPARE(_app->initialRoute(), Routes::login);
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::login});
        QVERIFY(_app->currentScreen()->inherits("LoginView"));
        // Made when a screen first asks, not before.
        QVERIFY(_app->viewModels()->hasLogin());
        QVERIFY(!_app->viewModels()->hasNotification());
        QVERIFY(!_app->viewModels()->hasUpdate());
    }

    void theWindowFirstShowsWithTheSplash()
    {
        // As at start-up: the root component goes in as soon as the window is ready, and the
        // services follow once the remote version document has loaded.
        _windowService.reset();
        // The window made in init has already been shown, so its first Show can no longer be seen.
        // The old service is released before the new one is made, so two single-instance holders
        // never exist side by side.
        _windowService = std::make_unique<WindowService>(std::make_unique<LocalSingleInstance>());
        awaitTask(initializeWindowThenRoot());
        QTRY_VERIFY(_shownFirst);
        QCOMPARE(*_shownFirst, QStringLiteral("SplashView"));
        // Without Services the root component stays on the splash however long the event loop
        // runs; start() below is what lets it go on.
        QVERIFY(_app->isLoading());

        _app->start(*_services);
        QTRY_VERIFY(!_app->isLoading());
        QCOMPARE(_app->initialRoute(), Routes::login);
    }

    void theSplashFadesItsLogoIn()
    {
        // Built on its own, without App. The opacity is 0 right after construction and rises only
        // as the waiting macro below runs the event loop.
        SplashView splash;
        QCOMPARE(splash.logoOpacity(), 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(splash.logoOpacity(), 1.0, 5000);
    }

    void theGuardSendsASignedOutAgentToLogin_data()
    {
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<bool>("isLoggedIn");
        QTest::addColumn<QStringList>("routesAfterTheFrame");
        // The only row in which the guard steps in: the notification route needs a login, while
        // update and login stay put for a signed-out agent.
        QTest::newRow("notification, signed out") << Routes::notification << false << QStringList{Routes::login};
        QTest::newRow("notification, signed in") << Routes::notification << true << QStringList{Routes::notification};
        QTest::newRow("update, signed out") << Routes::update << false << QStringList{Routes::update};
        QTest::newRow("login, signed out") << Routes::login << false << QStringList{Routes::login};
    }

    void theGuardSendsASignedOutAgentToLogin()
    {
        QFETCH(QString, pushed);
        QFETCH(bool, isLoggedIn);
        QFETCH(QStringList, routesAfterTheFrame);
        startApp();
        if (isLoggedIn)
            loginStatus()->login(QStringLiteral("token"));
        QStringList shown;
        // Connected after startApp, since the navigator does not exist earlier. The initial login
        // route is therefore not in the list, which holds only what the push and the guard cause.
        connect(_app->navigator(), &RouteNavigator::currentRouteChanged, this, [&](const QString& route) { shown << route; });

        _app->navigator()->pushAndRemoveAll(pushed);
        // The pushed screen is built before the guard acts.
        QCOMPARE(_app->navigator()->routes(), QStringList{pushed});
        // A fixed wait and not a retrying check: in rows where nothing should change, a retrying
        // check would pass at once, before the guard had its chance to act.
        QTest::qWait(100);
        QCOMPARE(_app->navigator()->routes(), routesAfterTheFrame);
        // Counts the changes as well as the result. Signed out, notification is followed by login,
        // which makes 2; update stays where it is, which makes 1.
        QCOMPARE(shown.size(), routesAfterTheFrame == QStringList{pushed} ? 1 : 2);
        if (routesAfterTheFrame != QStringList{pushed}) {
            // The screen the guard replaced asked the backend for nothing.
            for (const QJsonValue& request : _peer->requests())
                QVERIFY2(!request["path"].toString().contains("notifications"), qPrintable(request["path"].toString()));
            QCOMPARE(_peer->realtime()["joins"].toArray().size(), 0);
        }
    }

    void aHiddenWindowStillGetsTheListAndTheConnection()
    {
        // Closed to the tray during the splash: the notification screen is built in a window
        // that paints nothing until the agent opens it again, perhaps hours later.
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("good")));
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::userIdIndex, QStringLiteral("1001")));
        _peer->scriptJson("GET", QStringLiteral("/api/check"), 200, envelope("1000"));
        const QJsonObject message{{"id", 10},
                                  {"memberId", 101},
                                  {"memberName", "고객"},
                                  {"managerId", 1001},
                                  {"consultingId", 301},
                                  {"type", 1},
                                  {"state", 2},
                                  {"confirm", 0},
                                  {"contents", "문의드립니다"},
                                  {"isRead", false},
                                  {"createdAt", qint64(1700000000000)}};
        // The message is nested as the row's last chat content. One row is answered, so the list
        // is expected to reach size 1.
        const QJsonObject row{{"id", 1}, {"lastChatContentDto", message}, {"unreadCount", 1}, {"linkUrl", "chat/1"}};
        _peer->scriptJson("GET", QStringLiteral("/api/v1/message/chat/notifications/recent"), 200, envelope("1000", QJsonArray{row}));
        // Hidden before App is built, so the notification screen never gets a paint event. Loading
        // or joining that waited for one would leave the checks below to time out.
        _windowService->window()->hide();

        _app = std::make_unique<App>(*_windowService, *_services);
        QTRY_VERIFY(!_app->isLoading());
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::notification});
        QTRY_COMPARE(_app->viewModels()->notification().state()->notifications.size(), 1);
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        // The id joined with is the stored text "1001", not the number in the message's managerId.
        QCOMPARE(_peer->realtime()["joins"][0]["args"][0]["id"], "1001");
        QVERIFY(_app->viewModels()->login().isRefreshTimerRunning());
        // Start-up has to leave a window that was closed to the tray closed, even after the list
        // has loaded.
        QVERIFY(!_windowService->window()->isVisible());
    }

    // Settings an earlier version lost to a full disk: the token is still kept (in the secret
    // store), the agent's id is not, and the check's 1000 does not carry it.
    void aTokenWithoutTheAgentsIdJoinsAfterTheCheck()
    {
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("good")));
        _peer->scriptJson("GET", QStringLiteral("/api/check"), 200, envelope("1000"));
        // This answer supplies what storage lacks: the numeric id 1001, which the join below sends
        // as the text "1001", and a new token that replaces "good".
        _peer->scriptJson("POST", QStringLiteral("/api/v1/auth/managers/refresh"), 200,
                          envelope("1000", QJsonObject{{"id", 1001}, {"accessToken", "renewed"}}));
        _peer->scriptJson("GET", QStringLiteral("/api/v1/message/chat/notifications/recent"), 200,
                          envelope("1000", QJsonArray{conversationRow(1, 301, "고객", 1)}));

        _app = std::make_unique<App>(*_windowService, *_services);
        QTRY_VERIFY(!_app->isLoading());
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::notification});
        QTRY_COMPARE(_peer->realtime()["joins"].toArray().size(), 1);
        QCOMPARE(_peer->realtime()["joins"][0]["args"][0]["id"], "1001");
        // The refreshed values must reach both places: storage, for the next start, and the login
        // status, which the running program reads.
        QCOMPARE(awaitTask(_storage->getFromLocalStorage(LocalStorageKey::userIdIndex)), QStringLiteral("1001"));
        QCOMPARE(awaitTask(_storage->getFromLocalStorage(LocalStorageKey::accessToken)), QStringLiteral("renewed"));
        QCOMPARE(loginStatus()->value()->accessToken, QStringLiteral("renewed"));
    }

    void aStartWithoutTheBackendReachesTheListOnceItIsBack()
    {
        // A PC that starts before its network: nothing answers, the stored token is good.
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, QStringLiteral("good")));
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::userIdIndex, QStringLiteral("1001")));
        const QString recent = QStringLiteral("/api/v1/message/chat/notifications/recent");
        // Requests and the realtime connection are switched off separately, and both must be down
        // before App starts.
        _peer->setAnswering(false);
        _peer->control("POST", "realtime/stop");
        // Must be registered before the warning is logged. It is also a check in itself, since Qt
        // Test fails the test when an expected message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^_checkAuth 실패: "));

        _app = std::make_unique<App>(*_windowService, *_services);
        QTRY_VERIFY(!_app->isLoading());
        // No answer is not a refusal: the agent stays signed in and goes to the notification
        // route, whereas the 401 in the splash test leads to login.
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::notification});
        QVERIFY(loginStatus()->value()->isLoggedIn);
        QTRY_VERIFY(_services->connectionState().isOffline());

        // Scripted before the peer answers again, so that the first retry to get through already
        // meets the good answers.
        _peer->scriptJson("GET", QStringLiteral("/api/check"), 200, envelope("1000"));
        _peer->scriptJson("GET", recent, 200, envelope("1000", QJsonArray{conversationRow(1, 301, "고객", 1)}));
        _peer->setAnswering(true);
        _peer->control("POST", "realtime/start");
        // Nothing in the test asks for a reload; the program has to recover by its own retries,
        // hence 15 seconds instead of the default 5.
        QTRY_COMPARE_WITH_TIMEOUT(_app->viewModels()->notification().state()->notifications.size(), 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!_app->viewModels()->login().isTokenUnconfirmed(), 15000);
        QTRY_VERIFY(!_services->connectionState().isOffline());
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::notification});
        QVERIFY(loginStatus()->value()->isLoggedIn);
    }

    // Over the screen below, which stays as it was; the tray's 방해 금지 and the screen's are one.
    void theSettingsScreenOpensOverAScreenAndSharesTheTraysChoice()
    {
        startApp();
        loginStatus()->login(QStringLiteral("token"));
        // Kept to prove later that going back shows the very same widget and not a rebuilt login
        // screen.
        QWidget* below = _app->currentScreen();
        _app->navigator()->push(Routes::settings);
        QCOMPARE(_app->navigator()->routes(), (QStringList{Routes::login, Routes::settings}));
        auto* settings = qobject_cast<NotificationSettingsView*>(_app->currentScreen());
        QVERIFY(settings);
        QVERIFY(!settings->doNotDisturbSwitch()->isChecked());

        // The tray item and the switch on the screen act on one setting. Triggering the item turns
        // it on and checks the switch; clicking the switch turns it off and unchecks the item.
        QAction* trayItem = _windowService->trayMenu()->findChild<QAction*>(QStringLiteral("doNotDisturb"));
        QVERIFY(trayItem);
        trayItem->trigger();
        QVERIFY(_app->viewModels()->alerts().settings().isDoNotDisturb());
        QVERIFY(settings->doNotDisturbSwitch()->isChecked());
        settings->doNotDisturbSwitch()->click();
        QVERIFY(!_app->viewModels()->alerts().settings().isDoNotDisturb());
        QVERIFY(!trayItem->isChecked());

        // Back by the arrow, or by Escape from the keyboard.
        settings->findChild<QAbstractButton*>(QStringLiteral("backButton"))->click();
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::login});
        QCOMPARE(_app->currentScreen(), below);
        _app->navigator()->push(Routes::settings);
        QTest::keyClick(_app->currentScreen(), Qt::Key_Escape);
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::login});
    }

    void theSettingsScreenStoresEachChoiceAtOnceFromTheKeyboard()
    {
        startApp();
        loginStatus()->login(QStringLiteral("token"));
        _app->navigator()->push(Routes::settings);
        auto* view = qobject_cast<NotificationSettingsView*>(_app->currentScreen());
        QVERIFY(view);
        // A reference to the live settings, so each comparison below sees the latest change
        // without fetching them again.
        const NotificationSettings& stored = _app->viewModels()->alerts().settings();
        QCOMPARE(view->reminderChoice()->currentText(), QStringLiteral("10분"));
        QCOMPARE(view->reminderChoice()->count(), 4);
        // The quiet-hours start stays disabled until quiet hours are switched on, which is why the
        // switch is pressed before the time is changed.
        QVERIFY(!view->quietStartChoice()->isEnabled());

        // One key press moves one entry, from 10 to 30 minutes, and the setting follows with no
        // separate save step.
        QTest::keyClick(view->reminderChoice(), Qt::Key_Down);
        QCOMPARE(stored.reminderMinutes(), 30);
        QTest::keyClick(view->quietHoursSwitch(), Qt::Key_Space);
        QVERIFY(stored.isQuietHoursOn());
        QVERIFY(view->quietStartChoice()->isEnabled());
        QCOMPARE(view->quietStartChoice()->currentText(), QStringLiteral("21:00"));
        // The times are listed in ascending half-hour steps here: Up goes back from 21:00 to
        // 20:30, and Down on the end time goes forward to 08:30.
        QTest::keyClick(view->quietStartChoice(), Qt::Key_Up);
        QCOMPARE(stored.quietStart(), QTime(20, 30));
        QTest::keyClick(view->quietEndChoice(), Qt::Key_Down);
        QCOMPARE(stored.quietEnd(), QTime(8, 30));
        QTest::keyClick(view->soundSwitch(), Qt::Key_Space);
        QVERIFY(!stored.isSoundOn());
        // Stored at once, in a group of its own beside the three keys.
        QCOMPARE(_storage->store()->getString(NotificationSettings::group + QStringLiteral("/reminderMinutes")), QStringLiteral("30"));
    }

    // A wheel that passes over a choice while the agent scrolls the page is the page's: only a
    // choice the agent picked (clicked or tabbed to) steps through its values.
    void aWheelOverAChoiceIsThePagesUntilTheChoiceIsPicked()
    {
        startApp();
        loginStatus()->login(QStringLiteral("token"));
        _app->navigator()->push(Routes::settings);
        auto* view = qobject_cast<NotificationSettingsView*>(_app->currentScreen());
        QVERIFY(view);
        // A widget gets keyboard focus only in an active window; without this wait the focus check
        // further down could fail for reasons unrelated to the wheel.
        QVERIFY(QTest::qWaitForWindowActive(view->window()));
        const NotificationSettings& stored = _app->viewModels()->alerts().settings();
        QComboBox* choice = view->reminderChoice();
        // Sends one notch downwards, an angle delta of -120, and returns the accepted flag. An
        // ignored wheel event is what Qt offers to the parent, so false means the page can scroll.
        const auto wheelDown = [choice] {
            const QPointF at = choice->rect().center();
            QWheelEvent wheel(at, choice->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(choice, &wheel);
            return wheel.isAccepted();
        };

        QVERIFY(!wheelDown());  // left for the page around it
        QCOMPARE(choice->currentText(), QStringLiteral("10분"));
        QCOMPARE(stored.reminderMinutes(), 10);
        // A combo box takes focus from the wheel by default. StrongFocus allows clicking and
        // tabbing but leaves the wheel out; otherwise the first notch could focus the box and
        // later ones change its value.
        QCOMPARE(choice->focusPolicy(), Qt::StrongFocus);  // a passing wheel does not pick it

        // Plays the agent tabbing to the choice. The same notch is then accepted and moves the
        // value from 10 to 30 minutes.
        choice->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(choice->hasFocus());
        QVERIFY(wheelDown());
        QCOMPARE(choice->currentText(), QStringLiteral("30분"));
        QCOMPARE(stored.reminderMinutes(), 30);
    }

    // Nobody is signed in here, yet the notification route stays after the same 100 ms in which
    // pushAndRemoveAll is sent to login. Code that calls replaceWith therefore cannot count on the
    // guard.
    void aReplacementIsNotGuarded()
    {
        startApp();
        _app->navigator()->replaceWith(Routes::notification, QStringLiteral("7"));
        QTest::qWait(100);
        QCOMPARE(_app->navigator()->routes(), QStringList{Routes::notification});
    }

    void trayPresses_data()
    {
        // The activation reason travels as an int and is cast back when the signal is emitted.
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("showsWindow");
        QTest::addColumn<bool>("opensMenu");
        QTest::newRow("primary press") << int(QSystemTrayIcon::Trigger) << true << false;
        // The tray opens its own menu; the root component must not open it a second time.
        QTest::newRow("secondary press") << int(QSystemTrayIcon::Context) << false << false;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << false << false;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false << false;
    }

    void trayPresses()
    {
        QFETCH(int, reason);
        QFETCH(bool, showsWindow);
        QFETCH(bool, opensMenu);
        startApp();
        QWidget* window = _windowService->window();
        // Hidden first, so that visibility afterwards can only come from the press.
        window->hide();

        // Every tray host, StatusNotifierItem ones included, gets the menu from the icon.
        QCOMPARE(_windowService->trayIcon()->contextMenu(), _windowService->trayMenu());
        // Emits the icon's own signal in place of a real tray host. This reaches the program's
        // handlers but not the host's menu handling, so a menu that opens here was opened by the
        // program.
        emit _windowService->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
        // Lets reactions that were queued and not run directly take effect before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(window->isVisible(), showsWindow);
        QCOMPARE(_windowService->trayMenu()->isVisible(), opensMenu);
        _windowService->trayMenu()->hide();
    }

    void storageThatCannotOpenGivesAScreenThatSaysSo()
    {
        // The already opened store is dropped and the factory replaced before App starts, so the
        // next opening reads through the broken secret store. Its failure text must then appear in
        // the expected warning.
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory([] { return std::make_unique<BrokenSecretStore>(); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Services initialize 실패: .*keyring refused")));
        startApp();
        // Loading ends on failure too, but the navigator and view models stay null. A finished
        // start alone does not mean that they can be used.
        QVERIFY(qobject_cast<StartFailureView*>(_app->currentScreen()));
        QVERIFY(!_app->navigator());
        QVERIFY(!_app->viewModels());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
TOVANEL_TEST_MAIN(TestApp)
#include "test_app.moc"
