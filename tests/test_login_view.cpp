#include "core/service_locator.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "support/accessible_names.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/test_environment.h"
#include "views/login/login_view.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString loginPath = QStringLiteral("/api/v1/login");

// Records navigation instead of performing it, so a test can compare the whole history. The prefix
// keeps a replacement distinct from a push: replaceWith("/notification", "42") adds the route
// "replace /notification" and the argument 42. A push adds no argument, so the two lists need not
// have the same length.
class RecordingNavigator : public Navigator {
public:
    QStringList routes;
    QList<QVariant> arguments;
    void pushAndRemoveAll(const QString& route) override { routes.append(route); }
    void replaceWith(const QString& route, const QVariant& argument) override
    {
        routes.append("replace " + route);
        arguments.append(argument);
    }
};

}  // namespace

// The login screen against the test peer, with the real view model and services underneath.
class TestLoginView : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::shared_ptr<LocalStorageService> _storage;
    std::unique_ptr<ConnectionState> _connection;
    // Views work on this object directly, so it must outlive them. They are locals of the test
    // functions and are gone before cleanup() resets it.
    std::unique_ptr<LoginViewModel> _viewModel;
    std::shared_ptr<RecordingNavigator> _navigator;

    std::optional<QString> stored(LocalStorageKey storageKey) { return awaitTask(_storage->getFromLocalStorage(storageKey)); }

    // Builds a new view on the same view model with each call, so a test can reopen the screen and
    // see what is kept between views. If the window is never exposed, the second wait is skipped
    // and the view is returned all the same.
    std::unique_ptr<LoginView> openScreen()
    {
        auto view = std::make_unique<LoginView>(*_viewModel, _navigator);
        view->resize(486, 611);
        view->show();
        // Callers check isOpened(): a QVERIFY cannot leave a function that returns a value.
        if (QTest::qWaitForWindowExposed(view.get()))
            (void)QTest::qWaitFor([&] { return view->isOpened(); }, 5000);
        return view;
    }

    // Picks out the login requests by path, so that other traffic does not disturb the counts. The
    // bodies stay raw text, which means that comparisons also fix the order of the JSON keys.
    QStringList loginBodies()
    {
        QStringList bodies;
        for (const QJsonValue& request : _peer->requests())
            if (request["path"] == loginPath)
                bodies.append(request["body"].toString());
        return bodies;
    }

private slots:
    void initTestCase() { _peer = std::make_unique<Peer>(); }

    void init()
    {
        _peer->reset();
        _storage = testEnvironment().startFresh();
        _connection = std::make_unique<ConnectionState>();
        _viewModel = std::make_unique<LoginViewModel>(std::make_shared<AuthService>(awaitTask(createNetworkClient()), _peer->baseUrl()),
                                                      _storage, *_connection);
        _navigator = std::make_shared<RecordingNavigator>();
    }

    void cleanup()
    {
        _viewModel.reset();
        _connection.reset();
    }

    // The boxes show only a hint inside; their names are what a screen reader keeps.
    void everyControlHasAName()
    {
        const auto view = openScreen();
        QCOMPARE(unnamedControls(view.get()), QStringList());
        QCOMPARE(accessibleName(view->userIdBox()), "아이디");
        QCOMPARE(accessibleName(view->passwordBox()), "비밀번호");
        QCOMPARE(accessibleName(view->rememberBox()), "아이디 기억하기");
    }

    void opensWithTheRememberedId_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::newRow("remembered") << "agent01";
        QTest::newRow("none") << "";
    }

    void opensWithTheRememberedId()
    {
        QFETCH(QString, remembered);
        // The empty row writes nothing, so it covers a store without an entry, not one that holds
        // an empty string.
        if (!remembered.isEmpty())
            awaitTask(_storage->saveToLocalStorage(LocalStorageKey::userId, remembered));
        const auto view = openScreen();
        QVERIFY(view->isOpened());
        QCOMPARE(view->userIdBox()->text(), remembered);
        QCOMPARE(view->rememberBox()->isChecked(), !remembered.isEmpty());
        QCOMPARE(view->passwordBox()->text(), QString());
        QCOMPARE(view->messageLabel()->text(), QString());

        // The remembered ID is the one a login sends, without any typing.
        _peer->scriptJson("POST", loginPath, 401, envelope("1999"));
        view->loginButton()->click();
        QTRY_COMPARE(loginBodies().size(), 1);
        // With "agent01" remembered the body is {"username":"agent01","password":""}. In the other
        // row both values are empty, so an empty form is sent as well.
        QCOMPARE(loginBodies()[0], QString(R"({"username":"%1","password":""})").arg(remembered));
    }

    void enterStartsTheSameLoginAsTheButton_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("button") << "button";
        QTest::newRow("Enter in the ID box") << "userId";
        QTest::newRow("Enter in the password box") << "password";
    }

    void enterStartsTheSameLoginAsTheButton()
    {
        QFETCH(QString, trigger);
        _peer->scriptJson("POST", loginPath, 401, envelope("1997"));
        const auto view = openScreen();
        QVERIFY(view->isOpened());
        QTest::keyClicks(view->userIdBox(), "agent");
        QTest::keyClicks(view->passwordBox(), "pw");
        if (trigger == "button")
            QTest::mouseClick(view->loginButton(), Qt::LeftButton);
        else
            QTest::keyClick(trigger == "userId" ? view->userIdBox() : view->passwordBox(), Qt::Key_Return);
        // The message shows that the answer has come back. Only after that does a list of exactly
        // one body also tell that the trigger did not send the login twice.
        QTRY_COMPARE(view->messageLabel()->text(), "비밀번호를 정확히 입력해 주세요.");
        QCOMPARE(loginBodies(), QStringList{R"({"username":"agent","password":"pw"})"});
    }

    void aFailureShowsItsMessageUntilTheNextOne()
    {
        const auto view = openScreen();
        QVERIFY(view->isOpened());
        QLabel* message = view->messageLabel();
        // No message is shown yet, so this is the space the label reserves while it is empty.
        const int gap = message->height();
        QVERIFY(gap > 0);
        // Between the checkbox row and the login button.
        QVERIFY(message->mapTo(view.get(), QPoint(0, 0)).y() > view->rememberBox()->mapTo(view.get(), QPoint(0, 0)).y());
        // Widgets can have different parents, so their own y() values are not comparable; mapTo()
        // brings both into the window's coordinates.
        QVERIFY(message->mapTo(view.get(), QPoint(0, 0)).y() < view->loginButton()->mapTo(view.get(), QPoint(0, 0)).y());

        _peer->scriptJson("POST", loginPath, 401, envelope("1997"));
        view->loginButton()->click();
        QTRY_COMPARE(message->text(), "비밀번호를 정확히 입력해 주세요.");
        QCOMPARE(message->height(), gap);  // the form does not move

        _peer->scriptJson("POST", loginPath, 401, envelope("1998"));
        view->loginButton()->click();
        QTRY_COMPARE(message->text(), "접근이 제한되었습니다.");
        QCOMPARE(_navigator->routes, QStringList());

        // The next opening of the screen shows it again.
        const auto reopened = openScreen();
        // The text comes from the view model that both views share, since the new label never saw
        // the login fail.
        QCOMPARE(reopened->messageLabel()->text(), "접근이 제한되었습니다.");
    }

    void aSuccessGivesWayToTheNotificationScreen_data()
    {
        QTest::addColumn<bool>("remember");
        // An optional keeps a missing entry apart from a stored empty string: a clear box must
        // remove the entry.
        QTest::addColumn<std::optional<QString>>("storedId");
        QTest::newRow("ticked: remembered") << true << std::optional<QString>("agent");
        QTest::newRow("clear: forgotten") << false << std::optional<QString>();
    }

    void aSuccessGivesWayToTheNotificationScreen()
    {
        QFETCH(bool, remember);
        QFETCH(std::optional<QString>, storedId);
        // An older ID is there first so that both rows prove a change: one must overwrite it with
        // "agent", the other must delete it.
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::userId, "earlier"));
        auto view = openScreen();
        QVERIFY(view->isOpened());
        // Opening has filled the box with "earlier". setText() replaces that, whereas typed keys
        // would be added to it.
        view->userIdBox()->setText("agent");
        view->rememberBox()->setChecked(remember);
        _peer->scriptJson("POST", loginPath, 200, envelope("1111", user(42, "new-token")));
        QTest::keyClick(view->passwordBox(), Qt::Key_Return);
        QTRY_COMPARE(_navigator->routes, QStringList{"replace /notification"});
        QCOMPARE(_navigator->arguments, QList<QVariant>{QVariant(QStringLiteral("42"))});
        // The navigation may be recorded before the stored ID has settled, so this value is polled
        // too.
        QTRY_COMPARE(stored(LocalStorageKey::userId), storedId);
    }
};

TOVANEL_TEST_MAIN(TestLoginView)
#include "test_login_view.moc"
