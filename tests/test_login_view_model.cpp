/*
 * Drives the login view model, with real services underneath, against a scripted HTTP peer and
 * checks what it publishes, stores and sends. init() builds the peer, storage, connection state
 * and view model; a test then scripts answers, feeds events or awaits a call, and compares the
 * state, the stored keys and the recorded requests. The storage and connection objects are shared
 * between the view model and the assertions. A test that needs a short period or another store
 * prepares it first and calls makeViewModel() again. Timer-driven renewals have no task to await,
 * so their effects are polled with the QTRY macros.
 */
#include "core/service_locator.h"
#include "platform/key_value_store.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/session_end.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/test_environment.h"
#include "viewmodels/login_view_model.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

// Against the test peer, with the real services underneath.
class TestLoginViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // Handed to the view model by makeViewModel(). After replacing it, call makeViewModel() again,
    // or the view model keeps working on the previous storage.
    std::shared_ptr<LocalStorageService> _storage;
    // The view model works on this very object, so it must outlive the view model; the declaration
    // order gives the same guarantee as cleanup().
    std::unique_ptr<ConnectionState> _connection;
    std::unique_ptr<LoginViewModel> _viewModel;

    // Looked up at each call instead of being cached, so a test sees whichever instance is
    // registered at that moment.
    std::shared_ptr<LoginStatusService> loginStatus() { return ServiceLocator::instance().get<LoginStatusService>(); }
    // Waits for the read. std::nullopt means the key is absent, which is not the same as an empty
    // text.
    std::optional<QString> stored(LocalStorageKey storageKey) { return awaitTask(_storage->getFromLocalStorage(storageKey)); }

    // Builds on the current _storage, _connection and _peer. Signal connections to the previous
    // view model end with it, so spies and lambdas have to be connected after this call.
    void makeViewModel(std::chrono::milliseconds refreshPeriod = LoginViewModel::defaultRefreshPeriod)
    {
        // Retries within a test's patience; the backoff's own figures are the schedule's.
        auto auth = std::make_shared<AuthService>(awaitTask(createNetworkClient(500ms)), _peer->baseUrl());
        // The client's 500 ms time-out above is what turns an answer delayed by 3000 ms into no
        // answer. The new view model is constructed before the assignment destroys the old one, so
        // the two briefly coexist.
        _viewModel = std::make_unique<LoginViewModel>(auth, _storage, *_connection, refreshPeriod, RetryDelays{50ms, 200ms});
    }

    // Matches on the path alone, whatever the method; each comparison adds 0 or 1 to the count.
    int requestsTo(const QString& path)
    {
        int count = 0;
        for (const QJsonValue& request : _peer->requests())
            count += request["path"] == path;
        return count;
    }

private slots:
    // QtTest runs this before each test function and again before each data row, so rows cannot
    // see one another's stored keys or scripts.
    void init()
    {
        // A peer of each test's own: the renewals of a short period may still be on their way
        // when a test ends, and must not be counted by the next one (a slow machine, Wine).
        _peer = std::make_unique<Peer>();
        _storage = testEnvironment().startFresh();
        _connection = std::make_unique<ConnectionState>();
        // Comes last because it dereferences _peer and _connection and passes _storage on.
        makeViewModel();
    }

    // The view model goes first, while the connection state it refers to and the peer it talks to
    // still exist.
    void cleanup()
    {
        _viewModel.reset();
        _connection.reset();
        _peer.reset();
    }

    // A text code under an error status picks its own message when it is 1997, 1998 or 1999; the
    // remaining rows fall back to the general one.
    void loginMessages_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("message");
        const auto refused = [](const QString& code) { return QJsonObject{{"status", 401}, {"body", envelope(code)}}; };
        QTest::newRow("wrong ID") << refused("1999") << "아이디를 정확히 입력해 주세요.";
        QTest::newRow("wrong password") << refused("1997") << "비밀번호를 정확히 입력해 주세요.";
        QTest::newRow("restricted") << refused("1998") << "접근이 제한되었습니다.";
        QTest::newRow("other refusal") << refused("1000") << "로그인에 실패했습니다.";
        // The number 1999 does not count as the text code "1999", so this is not reported as a
        // wrong ID.
        QTest::newRow("refusal without a text code")
            << QJsonObject{{"status", 403}, {"body", QJsonObject{{"code", 1999}}}} << "로그인에 실패했습니다.";
        QTest::newRow("refusal as plain text") << QJsonObject{{"status", 500}, {"rawBody", "1999"}} << "로그인에 실패했습니다.";
        // Under status 200 the code 1999 does not select the wrong-ID text, and the token "t" that
        // comes with it must not be stored.
        QTest::newRow("success status, wrong code")
            << QJsonObject{{"status", 200}, {"body", envelope("1999", user(1, "t"))}} << "로그인에 실패했습니다.";
        QTest::newRow("no answer at all") << QJsonObject{{"hangUp", true}} << "로그인에 실패했습니다.";
    }

    void loginMessages()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, message);
        _peer->script("POST", "/api/v1/login", answer);
        QList<LoginStatus> published;
        // Reading the state inside the signal records the steps in order; a check after login()
        // would see just the last one.
        connect(_viewModel.get(), &ViewModelBase::stateChanged, this, [&] {
            published.append(_viewModel->state()->status);
            // The message must already stand when the failure is published.
            if (_viewModel->state()->status == LoginStatus::failure)
                QCOMPARE(_viewModel->feedbackMessage(), message);
        });
        // An empty ID is still sent: the row-specific messages can only come from the peer's
        // answer.
        _viewModel->add(UpdateUserIdEvent{""});
        QCOMPARE(awaitTask(_viewModel->login()), std::nullopt);
        // The exact list also rejects a repeated or missing publication.
        QCOMPARE(published, (QList<LoginStatus>{LoginStatus::loading, LoginStatus::failure}));
        QCOMPARE(loginStatus()->value()->isLoggedIn, false);
        QCOMPARE(stored(LocalStorageKey::accessToken), std::nullopt);
    }

    // The order is login status, then storage, then the success state. The listener runs at the
    // first step and looks at the other two, which must not have happened yet.
    void aSuccessfulLoginSetsTheStatusBeforeStoringAndPublishing()
    {
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1111", user(42, "new-token")));
        _viewModel->add(UpdateUserIdEvent{"agent"});
        _viewModel->add(UpdatePasswordEvent{"pw"});
        // Without this flag the test would pass if the listener were not called at all.
        bool checkedStatus = false;
        loginStatus()->addListener([&] {
            checkedStatus = true;
            // At this moment the status has the new token while the storage is still empty.
            QCOMPARE(awaitTask(_storage->getFromLocalStorage(LocalStorageKey::accessToken)), std::nullopt);
            QCOMPARE(_viewModel->state()->status, LoginStatus::loading);
        });
        QSignalSpy published(_viewModel.get(), &ViewModelBase::stateChanged);

        QCOMPARE(awaitTask(_viewModel->login()), "42");
        // Polled, because login() may hand back its result before the success state is published.
        QTRY_COMPARE(_viewModel->state()->status, LoginStatus::success);
        QVERIFY(checkedStatus);
        QCOMPARE(_viewModel->state()->userIdIndex, "42");
        QCOMPARE(loginStatus()->value()->accessToken, "new-token");
        QCOMPARE(stored(LocalStorageKey::userIdIndex), "42");
        QCOMPARE(stored(LocalStorageKey::accessToken), "new-token");
        // One publication for loading and one for success.
        QCOMPARE(published.count(), 2);
        const QJsonArray requests = _peer->requests();
        // The body is compared as text, so the field order and the absence of further fields are
        // checked too.
        QCOMPARE(requests[0]["body"], R"({"username":"agent","password":"pw"})");
    }

    void thePasswordDoesNotOutliveTheSession()
    {
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(1, "t")));
        _viewModel->add(UpdateUserIdEvent{"first"});
        _viewModel->add(UpdatePasswordEvent{"first-secret"});
        awaitTask(_viewModel->login());
        // The password must be gone once login() has returned, even before the success state is
        // awaited.
        QCOMPARE(_viewModel->password(), "");
        QTRY_COMPARE(_viewModel->state()->status, LoginStatus::success);

        // After a logout the screen opens again: typing an ID alone must not reuse a password.
        _viewModel->add(UpdatePasswordEvent{"typed-before-logout"});
        // Reopens the screen. No ID was saved, so the result is empty, and the password typed just
        // above must not reach the next login.
        QCOMPARE(awaitTask(_viewModel->loadSavedUserId()), "");
        _viewModel->add(UpdateUserIdEvent{"second"});
        awaitTask(_viewModel->login());
        const QJsonArray requests = _peer->requests();
        // The first login was recorded as well, so the second one is the last request.
        QCOMPARE(requests.last()["body"], R"({"username":"second","password":""})");
    }

    // The backend accepts this login, but the token write throws. The login status is set before
    // storing, so the failure also has to take it back.
    void aLoginWhoseTokenCannotBeStoredFails()
    {
        // A keyring that answers but refuses the write.
        class RefusingSecretStore : public MemorySecretStore {
            QCoro::Task<> write(const QString&, const QString&) override
            {
                // The co_return below is not reached, but it makes this function a coroutine: the
                // exception is kept in the task and surfaces where the write is awaited, as with a
                // real store.
                throw Failure(QStringLiteral("the keyring refused"));
                co_return;
            }
        };
        // The order matters: the existing store is dropped, the factory is replaced, and then a
        // new service is initialised on the refusing store. The view model is rebuilt afterwards
        // to use it.
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory([] { return std::make_unique<RefusingSecretStore>(); });
        _storage = std::make_shared<LocalStorageService>();
        awaitTask(_storage->ensureInitialized());
        makeViewModel();
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(5, "t")));
        // Has to be registered before the login. QtTest also fails the test if this warning does
        // not appear.
        QTest::ignoreMessage(QtWarningMsg, "LoginViewModel._onLoginSuccess: the keyring refused");
        awaitTask(_viewModel->login());
        QTRY_COMPARE(_viewModel->state()->status, LoginStatus::failure);
        QCOMPARE(_viewModel->feedbackMessage(), "로그인에 실패했습니다.");
        QCOMPARE(loginStatus()->value()->isLoggedIn, false);
        testEnvironment().clearStorage();
    }

    void aMessageStaysUntilTheNextFailure()
    {
        _peer->scriptJson("POST", "/api/v1/login", 401, envelope("1997"));
        awaitTask(_viewModel->login());
        // The newer script takes over from the standing 401, so each login here meets the answer
        // scripted just before it.
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(1, "t")));
        awaitTask(_viewModel->login());
        QTRY_COMPARE(_viewModel->state()->status, LoginStatus::success);
        // Neither the loading step nor the success clears the text.
        QCOMPARE(_viewModel->feedbackMessage(), "비밀번호를 정확히 입력해 주세요.");
        _peer->scriptJson("POST", "/api/v1/login", 401, envelope("1998"));
        awaitTask(_viewModel->login());
        QCOMPARE(_viewModel->feedbackMessage(), "접근이 제한되었습니다.");
        QCOMPARE(_viewModel->state()->userIdIndex, "1");  // a failure keeps the last success's id
    }

    void rememberedId()
    {
        QCOMPARE(awaitTask(_viewModel->loadSavedUserId()), "");
        _viewModel->add(UpdateUserIdEvent{"중개사"});
        _viewModel->add(SaveUserIdEvent{});
        // The save event offers no task to wait for, so this also checks that a read issued right
        // after it sees the new value.
        QCOMPARE(stored(LocalStorageKey::userId), "중개사");
        // A second view model on the same storage shows that the ID comes from storage and not
        // from the first one's memory.
        makeViewModel();
        QCOMPARE(awaitTask(_viewModel->loadSavedUserId()), "중개사");
        QCOMPARE(_viewModel->userId(), "중개사");
        _viewModel->add(RemoveUserIdEvent{});
        // Removing leaves the key absent rather than empty.
        QCOMPARE(stored(LocalStorageKey::userId), std::nullopt);
    }

    // A success status with 1000 or 1111 and user data renews. Another code under 200, a 401 or an
    // enveloped 403 ends the session. Answers that settle nothing about the token are retried.
    void refreshOutcomes_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("outcome");  // renewed, ended (by the backend), retried (no answer)
        const auto answered = [](int status, const QJsonObject& body) { return QJsonObject{{"status", status}, {"body", body}}; };
        QTest::newRow("1000") << answered(200, envelope("1000", user(7, "renewed"))) << "renewed";
        QTest::newRow("1111") << answered(200, envelope("1111", user(7, "renewed"))) << "renewed";
        // 1100 is accepted after a login but not after a renewal, even with a usable token in the
        // data.
        QTest::newRow("1100 is a login code") << answered(200, envelope("1100", user(7, "renewed"))) << "ended";
        QTest::newRow("401") << answered(401, envelope("1002")) << "ended";
        QTest::newRow("403") << answered(403, envelope("1002")) << "ended";
        // A proxy or firewall that forbids the way to the backend says nothing of the token.
        QTest::newRow("403 page of a proxy") << QJsonObject{{"status", 403}, {"rawBody", "<html>Access denied</html>"}} << "retried";
        QTest::newRow("403 JSON of a proxy") << answered(403, QJsonObject{{"error", "forbidden"}}) << "retried";
        QTest::newRow("500") << answered(500, envelope("9999")) << "retried";
        // The code is right but there is no token to store, so the old one stays and the request
        // is repeated.
        QTest::newRow("success without data") << answered(200, envelope("1000")) << "retried";
        QTest::newRow("no answer") << QJsonObject{{"hangUp", true}} << "retried";
        QTest::newRow("silence past the time-out") << QJsonObject{{"delayMs", 3000}, {"status", 200}} << "retried";
    }

    void refreshOutcomes()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, outcome);
        // The renewal presents the stored token, so it must be in place before the timer first
        // fires.
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "old"));
        _peer->script("POST", "/api/v1/auth/managers/refresh", answer);
        makeViewModel(50ms);
        QSignalSpy published(_viewModel.get(), &ViewModelBase::stateChanged);
        _viewModel->add(RefreshAccessToken{});
        // A retried renewal publishes no state, so waiting for a status change would run into the
        // time-out; the pending retry is the visible sign.
        if (outcome == "retried") {
            QTRY_VERIFY_WITH_TIMEOUT(_viewModel->isRetryPending(), 3000);
            QVERIFY(_connection->isBackendUnreachable());
        } else {
            QTRY_VERIFY(_viewModel->state()->status != LoginStatus::initial);
        }
        // Stops the 50 ms timer and a waiting retry together, so that further renewals do not
        // disturb the checks below.
        _viewModel->add(ClearTokenRefreshTimer{});
        QVERIFY(!_viewModel->isRetryPending());
        const LoginStatus expected = outcome == "renewed" ? LoginStatus::success
                                     : outcome == "ended" ? LoginStatus::failure
                                                          : LoginStatus::initial;
        QTRY_COMPARE(_viewModel->state()->status, expected);
        if (outcome == "retried")
            QCOMPARE(published.count(), 0);  // nothing the screen would answer with a logout
        // Looks at the first request, since later ones may already present the renewed token.
        QCOMPARE(recordedHeader(_peer->requests().first(), "authorization"), "Bearer old");
        // An ended session leaves the old token in storage; it is not removed here.
        QCOMPARE(stored(LocalStorageKey::accessToken), outcome == "renewed" ? "renewed" : "old");
        QCOMPARE(loginStatus()->value()->accessToken, outcome == "renewed" ? std::optional<QString>("renewed") : std::nullopt);
        QCOMPARE(_viewModel->feedbackMessage(), outcome == "ended" ? sessionExpiredMessage : QString());
    }

    void aRenewalWithoutAnswerIsRetriedUntilTheBackendAnswers()
    {
        const QString refreshPath = "/api/v1/auth/managers/refresh";
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "old"));
        // Two answers that serve once each, then a standing success: 502, hang-up, 200. The
        // renewal therefore needs at least three requests.
        _peer->script("POST", refreshPath, {{"status", 502}, {"once", true}});
        _peer->script("POST", refreshPath, {{"hangUp", true}, {"once", true}});
        _peer->scriptJson("POST", refreshPath, 200, envelope("1000", user(7, "renewed")));
        makeViewModel(300ms);
        QList<LoginStatus> published;
        connect(_viewModel.get(), &ViewModelBase::stateChanged, this, [&] { published.append(_viewModel->state()->status); });
        _viewModel->add(RefreshAccessToken{});
        QTRY_COMPARE(stored(LocalStorageKey::accessToken), "renewed");
        _viewModel->close();
        // A lower bound, because with a 300 ms period another renewal may have gone out before
        // close().
        QVERIFY(requestsTo(refreshPath) >= 3);
        QVERIFY(!published.contains(LoginStatus::failure));
        QCOMPARE(_connection->isOffline(), false);
    }

    // The row is the third answer. 1000 confirms the token and publishes nothing, 1111 brings a
    // new token to store, and a refusal or another code fails while the old token stays stored.
    void theStartUpCheckRunsAgainUntilTheBackendAnswers_data()
    {
        QTest::addColumn<QJsonObject>("finalAnswer");
        QTest::addColumn<int>("statusValue");  // a LoginStatus
        QTest::addColumn<QString>("storedToken");
        QTest::newRow("valid") << QJsonObject{{"status", 200}, {"body", envelope("1000")}} << int(LoginStatus::initial) << "old";
        QTest::newRow("renewed") << QJsonObject{{"status", 200}, {"body", envelope("1111", user(7, "renewed"))}} << int(LoginStatus::success)
                                 << "renewed";
        QTest::newRow("refused") << QJsonObject{{"status", 401}, {"body", envelope("1002")}} << int(LoginStatus::failure) << "old";
        QTest::newRow("another code") << QJsonObject{{"status", 200}, {"body", envelope("1002")}} << int(LoginStatus::failure) << "old";
    }

    void theStartUpCheckRunsAgainUntilTheBackendAnswers()
    {
        QFETCH(QJsonObject, finalAnswer);
        QFETCH(int, statusValue);
        const auto status = LoginStatus(statusValue);
        QFETCH(QString, storedToken);
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "old"));
        // The first two checks get a hang-up and a 503, neither of which judges the token, so the
        // third request meets the row's answer.
        _peer->script("GET", "/api/check", {{"hangUp", true}, {"once", true}});
        _peer->script("GET", "/api/check", {{"status", 503}, {"once", true}});
        _peer->script("GET", "/api/check", finalAnswer);
        makeViewModel();
        _viewModel->confirmStoredTokenOnStart();
        _viewModel->add(RefreshAccessToken{});
        QTRY_COMPARE(requestsTo("/api/check"), 3);
        QTRY_COMPARE(_viewModel->state()->status, status);
        QTRY_COMPARE(stored(LocalStorageKey::accessToken), storedToken);
        // A failure leaves the token unconfirmed; a valid or renewed one counts as confirmed.
        QCOMPARE(_viewModel->isTokenUnconfirmed(), status == LoginStatus::failure);
        QCOMPARE(_viewModel->feedbackMessage(), status == LoginStatus::failure ? sessionExpiredMessage : QString());
        // Longer than 200 ms, the larger of the two retry delays given in makeViewModel(), so a
        // fourth check would have shown up.
        QTest::qWait(300);
        QCOMPARE(requestsTo("/api/check"), 3);  // an answer ends the retries
    }

    void theRenewalRepeatsOnItsPeriodWithTheNewestToken()
    {
        // The timer fires once per arming; a renewal that did not arm the next would end
        // the agent's session one token life later.
        const QString refreshPath = "/api/v1/auth/managers/refresh";
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "old"));
        _peer->scriptJson("POST", refreshPath, 200, envelope("1000", user(7, "renewed")));
        makeViewModel(50ms);
        _viewModel->add(RefreshAccessToken{});
        QTRY_COMPARE(stored(LocalStorageKey::accessToken), "renewed");
        const int renewalsSoFar = requestsTo(refreshPath);
        // Two more, since one could already have been on its way when the count was taken; the
        // second proves that a renewal arms the next.
        QTRY_VERIFY(requestsTo(refreshPath) >= renewalsSoFar + 2);
        _viewModel->close();
        const QJsonArray requests = _peer->requests();
        QCOMPARE(recordedHeader(requests.first(), "authorization"), "Bearer old");
        // Shows that a later renewal presents the newly stored token and not the one from the
        // start.
        QCOMPARE(recordedHeader(requests.last(), "authorization"), "Bearer renewed");
        QCOMPARE(_viewModel->state()->status, LoginStatus::success);
    }

    void aTickWithoutATokenFailsWithoutARequest()
    {
        makeViewModel(30ms);
        _viewModel->add(RefreshAccessToken{});
        QTRY_COMPARE(_viewModel->state()->status, LoginStatus::failure);
        // About three periods of 30 ms, enough for further ticks to fail as well.
        QTest::qWait(100);
        QVERIFY(_viewModel->isRefreshTimerRunning());  // failures do not stop the timer
        _viewModel->close();
        QVERIFY(!_viewModel->isRefreshTimerRunning());
        QCOMPARE(requestsTo("/api/v1/auth/managers/refresh"), 0);
    }

    void aSecondStartRestartsThePeriod()
    {
        awaitTask(_storage->saveToLocalStorage(LocalStorageKey::accessToken, "old"));
        _peer->scriptJson("POST", "/api/v1/auth/managers/refresh", 200, envelope("1000", user(7, "renewed")));
        makeViewModel(300ms);
        _viewModel->add(RefreshAccessToken{});
        QTest::qWait(200);
        // Had this start been ignored, a request would go out at 300 ms, before the check at 400
        // ms. Restarted at 200 ms, the timer is due at 500 ms.
        _viewModel->add(RefreshAccessToken{});
        QTest::qWait(200);  // 400 ms after the first start, 200 after the second
        QCOMPARE(requestsTo("/api/v1/auth/managers/refresh"), 0);
        QTRY_COMPARE(requestsTo("/api/v1/auth/managers/refresh"), 1);
    }
};

TOVANEL_TEST_MAIN(TestLoginViewModel)
#include "test_login_view_model.moc"
