#include "app/routes.h"
#include "core/service_locator.h"
#include "platform/package_info.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/services.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/test_environment.h"

#include <QJsonDocument>

class TestServices : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;

    // The usage log is not waited for, so it may arrive after start-up has finished.
    QJsonArray requestsTo(const QString& path, int expected)
    {
        QJsonArray matching;
        // The caller judges what arrived, so the wait's own verdict is not needed.
        static_cast<void>(QTest::qWaitFor([&] {
            matching = {};
            for (const QJsonValue& request : _peer->requests()) {
                if (request["path"] == path)
                    matching.append(request);
            }
            return matching.size() >= expected;
        }));
        return matching;
    }

    QJsonObject activationLog()
    {
        // If no log arrives this gives an empty object, so a comparison in the caller fails
        // instead of first() being called on an empty array.
        const QJsonArray logs = requestsTo("/api/v1/logging", 1);
        return logs.isEmpty() ? QJsonObject() : logs.first().toObject();
    }

    std::shared_ptr<LoginStatusService> loginStatus() { return ServiceLocator::instance().get<LoginStatusService>(); }

    std::optional<QString> stored(LocalStorageKey storageKey)
    {
        // Reads through a storage object of its own rather than the container's, so it also works
        // in tests that no longer have, or never had, a Services.
        LocalStorageService storage;
        return awaitTask(storage.getFromLocalStorage(storageKey));
    }

    void store(LocalStorageKey storageKey, const QString& value)
    {
        LocalStorageService storage;
        awaitTask(storage.ensureInitialized());
        awaitTask(storage.saveToLocalStorage(storageKey, value));
    }

private slots:
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        // Set before any Services exists, so that start-up talks to the peer. The peer is kept for
        // the whole run and only reset between tests, which keeps this address valid.
        qputenv("TOVANEL_PROD_REALTOR_BASE_URL", _peer->baseUrl().toUtf8());
    }

    void init()
    {
        _peer->reset();
        testEnvironment().clearStorage();
        // The reset must come first, or it would drop the new registration too. A new instance
        // keeps one test's login out of the next.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton(std::make_shared<LoginStatusService>());
    }

    void loginStatusStartsSignedOutAndNotifiesEveryChange()
    {
        LoginStatusService status;
        QCOMPARE(status.value()->isLoggedIn, false);
        QCOMPARE(status.value()->accessToken, std::nullopt);
        int notified = 0;
        status.addListener([&] { ++notified; });
        status.login("a");
        status.login("b");
        QCOMPARE(status.value()->accessToken, "b");
        status.logout();
        status.logout();
        // Two logins and two logouts make 4: a second login while signed in and a second logout
        // while signed out notify as well.
        QCOMPARE(notified, 4);
        QCOMPARE(status.value()->isLoggedIn, false);
        QCOMPARE(status.value()->accessToken, std::nullopt);
    }

    void withoutAStoredTokenNoCheckIsSent()
    {
        loginStatus()->login("stale");  // must be replaced by the start-up result
        Services services;
        // Qt Test matches only messages printed after this call, and fails the test if the
        // expected one never comes.
        QTest::ignoreMessage(QtWarningMsg, "_checkAuth 실패: accessToken을 찾을 수 없습니다.");
        awaitTask(services.ensureInitialized());
        QVERIFY(services.isInitialized());
        QVERIFY(!services.isAuthValidated());
        QCOMPARE(recordedHeader(activationLog(), "authorization"), QJsonValue(QJsonValue::Null));
        // Expecting 0 means no waiting: this looks at the requests recorded up to now, after
        // start-up has ended and the log has arrived.
        QVERIFY(requestsTo("/api/check", 0).isEmpty());
        QCOMPARE(loginStatus()->value()->isLoggedIn, false);
        QCOMPARE(Routes::initialRoute(services), Routes::login);
    }

    void startUpTokenCheck_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("line");  // a pattern; empty: nothing printed
        QTest::addColumn<bool>("validated");
        QTest::addColumn<bool>("unconfirmed");  // validated on trust, for want of an answer
        QTest::addColumn<QString>("storedToken");
        QTest::addColumn<QJsonValue>("storedUserIdIndex");
        QTest::addColumn<QJsonValue>("userIdIndexBefore");
        QTest::addColumn<QJsonObject>("renewal");  // the answer to a renewal; empty: none is asked

        const QJsonValue none = QJsonValue::Null;
        const auto exactly = [](const QString& text) { return QRegularExpression::escape(text); };
        const QJsonObject valid{{"status", 200}, {"body", envelope("1000")}};
        QTest::newRow("1000 keeps the token") << valid << "" << true << false << "stored-token" << QJsonValue("12") << QJsonValue("12")
                                              << QJsonObject{};
        // The check's 1000 carries no user; without a stored id the agent would get no live
        // messages at all.
        QTest::newRow("1000 without a stored id takes it from a renewal")
            << valid << "" << true << false << "renewed" << QJsonValue("77") << none
            << QJsonObject{{"status", 200}, {"body", envelope("1000", QJsonObject{{"id", 77}, {"accessToken", "renewed"}})}};
        const QString noId = QStringLiteral("_checkAuth: no user id is stored, and the renewal did not give it: ");
        QTest::newRow("1000 without a stored id, the renewal unanswered")
            << valid << "^" + exactly(noId) << true << false << "stored-token" << none << none << QJsonObject{{"hangUp", true}};
        QTest::newRow("1000 without a stored id, the renewal refused")
            << valid << exactly(noId + "the server answered with status 401") << true << false << "stored-token" << none << none
            << QJsonObject{{"status", 401}, {"body", envelope("1002")}};
        QTest::newRow("1111 renews the token") << QJsonObject{{"status", 200},
                                                              {"body", envelope("1111", QJsonObject{{"id", 77}, {"accessToken", "renewed"}})}}
                                               << "" << true << false << "renewed" << QJsonValue("77") << none << QJsonObject{};
        QTest::newRow("another code") << QJsonObject{{"status", 200}, {"body", envelope("1002")}} << "" << false << false << "stored-token"
                                      << none << none << QJsonObject{};
        QTest::newRow("status 401") << QJsonObject{{"status", 401}, {"body", envelope("1002")}}
                                    << exactly("_checkAuth 실패: the server answered with status 401") << false << false << "stored-token"
                                    << none << none << QJsonObject{};
        QTest::newRow("status 403") << QJsonObject{{"status", 403}, {"body", envelope("1002")}}
                                    << exactly("_checkAuth 실패: the server answered with status 403") << false << false << "stored-token"
                                    << none << none << QJsonObject{};
        QTest::newRow("status 500") << QJsonObject{{"status", 500}, {"body", envelope("9999")}}
                                    << exactly("_checkAuth 실패: the server answered with status 500") << true << true << "stored-token" << none
                                    << none << QJsonObject{};
        QTest::newRow("no answer") << QJsonObject{{"hangUp", true}} << "^_checkAuth 실패: " << true << true << "stored-token" << none << none
                                   << QJsonObject{};
        QTest::newRow("1111 without a text token")
            << QJsonObject{{"status", 200}, {"body", envelope("1111", QJsonObject{{"id", 5}, {"accessToken", 9}})}}
            << exactly(R"(_checkAuth 실패: "accessToken" must be text but is a number)") << true << true << "stored-token" << QJsonValue("5")
            << none << QJsonObject{};
    }

    void startUpTokenCheck()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, line);
        QFETCH(bool, validated);
        QFETCH(bool, unconfirmed);
        QFETCH(QString, storedToken);
        QFETCH(QJsonValue, storedUserIdIndex);
        QFETCH(QJsonValue, userIdIndexBefore);
        QFETCH(QJsonObject, renewal);
        store(LocalStorageKey::accessToken, "stored-token");
        if (userIdIndexBefore.isString())
            store(LocalStorageKey::userIdIndex, userIdIndexBefore.toString());
        _peer->script("GET", "/api/check", answer);
        if (!renewal.isEmpty())
            _peer->script("POST", "/api/v1/auth/managers/refresh", renewal);
        if (!line.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line));

        Services services;
        awaitTask(services.ensureInitialized());

        const QJsonArray checks = requestsTo("/api/check", 1);
        QVERIFY(!checks.isEmpty());  // Qt sends a GET whose connection dropped once more
        QCOMPARE(recordedHeader(checks[0], "authorization"), "Bearer stored-token");
        QCOMPARE(recordedHeader(activationLog(), "authorization"), "Bearer " + storedToken);
        const QJsonArray renewals = requestsTo("/api/v1/auth/managers/refresh", 0);
        // Qt sends a request whose connection dropped once more.
        QCOMPARE(renewals.isEmpty(), renewal.isEmpty());
        if (!renewals.isEmpty())
            QCOMPARE(recordedHeader(renewals[0], "authorization"), "Bearer stored-token");
        QCOMPARE(services.isAuthValidated(), validated);
        QCOMPARE(services.isAuthUnconfirmed(), unconfirmed);
        QCOMPARE(services.connectionState().isOffline(), unconfirmed);
        QCOMPARE(Routes::initialRoute(services), validated ? Routes::notification : Routes::login);
        QCOMPARE(stored(LocalStorageKey::accessToken), storedToken);
        const auto userIdIndex = stored(LocalStorageKey::userIdIndex);
        QCOMPARE(userIdIndex ? QJsonValue(*userIdIndex) : QJsonValue(QJsonValue::Null), storedUserIdIndex);
        const auto status = loginStatus()->value();
        QCOMPARE(status->isLoggedIn, validated);
        QCOMPARE(status->accessToken, validated ? std::optional<QString>(storedToken) : std::nullopt);
    }

    void theContainerInitialisesOnceAndOffersItsServices()
    {
        _peer->scriptJson("GET", "/api/check", 200, envelope("1000"));
        store(LocalStorageKey::accessToken, "t");
        store(LocalStorageKey::userIdIndex, "1");
        Services services;
        awaitTask(services.ensureInitialized());
        awaitTask(services.ensureInitialized());
        QCOMPARE(requestsTo("/api/check", 1).size(), 1);
        QVERIFY(services.localStorageService()->isInitialized());

        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1101"}, {"message", "bye"}});
        QCOMPARE(awaitTask(services.authService()->logout("t")).code, "1101");
    }

    void theActivationIsLoggedWithTheVersion()
    {
        _peer->scriptJson("POST", "/api/v1/logging", 200, envelope("1000"));
        Services services;
        QTest::ignoreMessage(QtWarningMsg, "_checkAuth 실패: accessToken을 찾을 수 없습니다.");
        awaitTask(services.ensureInitialized());
        const QJsonObject body = QJsonDocument::fromJson(activationLog()["body"].toString().toUtf8()).object();
        // QJsonObject returns its keys sorted, hence the alphabetical list. An additional key
        // fails the test as well.
        QCOMPARE(body.keys(), (QStringList{"behavedAt", "type", "version"}));
        QCOMPARE(body["type"], "REALTOR_DESKTOP_APP_ACTIVATION");
        QCOMPARE(body["version"], PackageInfo::current().version);
        QVERIFY(QDateTime::fromString(body["behavedAt"].toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(services.notificationService() && services.socketService());
    }

    void aStoreThatCannotBeOpenedIsReported()
    {
        // A folder where the settings file should be cannot be read as one.
        QDir().mkpath(testEnvironment().settingsFile());
        Services services;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Services initialize 실패: the settings file .* cannot be read$"));
        awaitTask(services.ensureInitialized());
        // Removed before the checks, because a failing QVERIFY returns at once and would leave the
        // folder in the way of later tests.
        QDir(testEnvironment().settingsFile()).removeRecursively();
        QVERIFY(!services.isInitialized());
        QCOMPARE(Routes::initialRoute(services), Routes::login);
    }
};

TOVANEL_TEST_MAIN(TestServices)
#include "test_services.moc"
