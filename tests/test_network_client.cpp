/*
 * Sends requests through the network client and the services above it to a scripted HTTP peer, and
 * checks the URL, headers and body that go out and the result or exception that comes back. One
 * peer and one storage serve the whole run; init() clears the peer and the stored token and builds
 * a new AuthService. A test stores a token if it needs one, scripts an answer, awaits a service
 * call and reads the recorded request through onlyRequest(). An error status surfaces as
 * HttpError, a missing answer as NetworkError, and an answer that cannot be read as Failure.
 */
#include "services/auth_service.h"
#include "services/local_storage_service.h"
#include "services/log_service.h"
#include "services/notification_service.h"
#include "services/session_end.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/test_environment.h"

#include <QJsonDocument>

class TestNetworkClient : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    // Rebuilt by init() with a new client, so no client state passes from one row to the next.
    std::shared_ptr<AuthService> _auth;
    // The clients are not handed this object, yet they present tokens saved through it: both reach
    // the same underlying store.
    LocalStorageService _storage;

    // An empty text removes the key instead of storing an empty token, so "" in a data row means
    // nothing stored.
    void storeToken(const QString& token)
    {
        if (token.isEmpty())
            awaitTask(_storage.removeFromLocalStorage(LocalStorageKey::accessToken));
        else
            awaitTask(_storage.saveToLocalStorage(LocalStorageKey::accessToken, token));
    }

    // Throws when there is not exactly one request, so a repeated or extra one cannot hide behind
    // the first. QCOMPARE is no help here, as it leaves with a plain return and this function has
    // a result.
    QJsonValue onlyRequest()
    {
        const QJsonArray requests = _peer->requests();
        if (requests.size() != 1)
            throw std::runtime_error("expected exactly one request");
        return requests.first();
    }

private slots:
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        // Must be done before the first init(), which already removes the stored token.
        awaitTask(_storage.ensureInitialized());
    }

    void init()
    {
        _peer->reset();
        // Tests that store nothing themselves start without a token, whatever the previous row
        // left behind.
        storeToken({});
        _auth = std::make_shared<AuthService>(awaitTask(createNetworkClient()), _peer->baseUrl());
    }

    // The base and the path are put together as plain text, and doubled slashes after the scheme
    // are then reduced. The rows fix the edge cases that callers depend on.
    void joinUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("joined");
        QTest::newRow("base with slash") << "http://h:1/"
                                         << "api/check"
                                         << "http://h:1/api/check";
        QTest::newRow("double slash collapsed") << "http://h:1/"
                                                << "/api/v1/message"
                                                << "http://h:1/api/v1/message";
        QTest::newRow("base path kept") << "https://h/base/"
                                        << "/api//x"
                                        << "https://h/base/api/x";
        // No slash is supplied, so either the base URL has to end with one or the path has to
        // begin with one.
        QTest::newRow("no slash between") << "http://h:1"
                                          << "api"
                                          << "http://h:1api";
        // The joined text holds three slashes. One pass over the pairs turns "///" into "//", not
        // into a single slash.
        QTest::newRow("three slashes") << "http://h/"
                                       << "//a"
                                       << "http://h//a";
        // With a second "://" in the text the reduction does not take place, so "o//p" keeps its
        // pair.
        QTest::newRow("second scheme untouched") << "http://h/"
                                                 << "x?next=https://o//p"
                                                 << "http://h/x?next=https://o//p";
    }

    void joinUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, joined);
        QCOMPARE(NetworkClient::joinUrl(base, path), joined);
    }

    void requestUrlAppendsTheQueryAndNormalisesThePath()
    {
        const auto client = awaitTask(createNetworkClient());
        HttpRequest request{"GET", "http://h/a/", "b/../c", {}, {{"q", "한 글"}, {"r", "1"}}, {}};
        // "/a/b/../c" becomes "/a/c", the Korean letters are percent-encoded as UTF-8, and the
        // space becomes %20 rather than a plus sign.
        QCOMPARE(client->requestUrl(request).toString(QUrl::FullyEncoded), "http://h/a/c?q=%ED%95%9C%20%EA%B8%80&r=1");
        request.path = "c?x=1";
        // The path already has a query, so the parameter is appended with an ampersand: x=1, then
        // y=2.
        request.queryParameters = {{"y", "2"}};
        QCOMPARE(client->requestUrl(request).toString(), "http://h/a/c?x=1&y=2");
        // A path that is itself an absolute URL replaces the base.
        request.path = "https://elsewhere/p";
        request.queryParameters = {};
        QCOMPARE(client->requestUrl(request).toString(), "https://elsewhere/p");
    }

    // check and refresh present the token passed to the call even when another is stored. login
    // and logout present the stored one, and the two differ when nothing is stored.
    void authorisationRule_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QJsonValue>("authorization");  // null: no header
        QTest::newRow("check presents the given token") << "check"
                                                        << "stored" << QJsonValue("Bearer given");
        QTest::newRow("refresh presents the given token") << "refresh"
                                                          << "stored" << QJsonValue("Bearer given");
        QTest::newRow("login presents the stored token") << "login"
                                                         << "stored" << QJsonValue("Bearer stored");
        QTest::newRow("login with nothing stored") << "login"
                                                   << "" << QJsonValue(QJsonValue::Null);
        QTest::newRow("logout presents the stored token") << "logout"
                                                          << "stored" << QJsonValue("Bearer stored");
        // The given text goes out as it is, without "Bearer " in front; the prefix comes with the
        // stored token.
        QTest::newRow("logout with nothing stored keeps its header") << "logout"
                                                                     << "" << QJsonValue("given");
    }

    void authorisationRule()
    {
        QFETCH(QString, operation);
        QFETCH(QString, stored);
        QFETCH(QJsonValue, authorization);
        storeToken(stored);
        // The four endpoints are scripted for each row, though a row calls just one; onlyRequest()
        // then proves that no other request was made.
        const QJsonObject userAnswer = envelope("1100", user(1, "t"));
        _peer->scriptJson("GET", "/api/check", 200, envelope("1000"));
        _peer->scriptJson("POST", "/api/v1/auth/managers/refresh", 200, userAnswer);
        _peer->scriptJson("POST", "/api/v1/login", 200, userAnswer);
        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1101"}, {"message", "bye"}});

        if (operation == "check")
            awaitTask(_auth->check("given"));
        if (operation == "refresh")
            awaitTask(_auth->refresh("given"));
        if (operation == "login")
            awaitTask(_auth->login({"agent", "pw"}));
        if (operation == "logout")
            awaitTask(_auth->logout("given"));

        const QJsonValue request = onlyRequest();
        QCOMPARE(recordedHeader(request, "authorization"), authorization);
        QCOMPARE(recordedHeader(request, "accept"), QJsonValue("application/json"));
        // Of these four operations login alone sends a body. refresh and logout are POST requests
        // too, but must carry neither a content type nor a content length.
        const bool hasBody = operation == "login";
        QCOMPARE(recordedHeader(request, "content-type"), hasBody ? QJsonValue("application/json") : QJsonValue(QJsonValue::Null));
        QCOMPARE(recordedHeader(request, "content-length").isNull(), !hasBody);
    }

    // A backend whose host or path happens to spell "check" or "refresh" changes nothing:
    // the endpoint says which token goes out.
    void theTokenFollowsTheEndpointNotTheUrlsText_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<Authorization>("authorization");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("stored, host named checkin") << "http://checkin.example/" << Authorization::storedToken << QByteArray("Bearer stored");
        QTest::newRow("stored, path with refresh") << "http://h/refresh-api/" << Authorization::storedToken << QByteArray("Bearer stored");
        QTest::newRow("given, plain host") << "http://h/" << Authorization::givenToken << QByteArray("Bearer given");
    }
    // Asks the client for the headers without sending anything, so the hosts in the rows are not
    // contacted.
    void theTokenFollowsTheEndpointNotTheUrlsText()
    {
        QFETCH(QString, baseUrl);
        QFETCH(Authorization, authorization);
        QFETCH(QByteArray, sent);
        storeToken("stored");
        const auto client = awaitTask(createNetworkClient());
        // The path itself ends in "check", another text that must not influence the choice. The
        // given header has no prefix; with givenToken it goes out as "Bearer given".
        HttpRequest request{"GET", baseUrl, "api/v1/logging/check", {{"Authorization", QStringLiteral("given")}}, {}, {}, authorization};
        const HttpHeaders headers = client->requestHeaders(request);
        const auto found = std::find_if(headers.cbegin(), headers.cend(), [](const auto& header) { return header.first == "Authorization"; });
        // Ends the test before the iterator is dereferenced if the header is missing.
        QVERIFY(found != headers.cend());
        QCOMPARE(found->second, sent);
    }

    // The backend answers in its envelope; a proxy's or firewall's 403 is no verdict on the token.
    void onlyTheBackendsAnswerEndsASession_data()
    {
        // A 401 ends the session whatever its body. A 403 does so when the body has a text code,
        // which a web page, other JSON and a numeric code lack.
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<bool>("ends");
        QTest::newRow("401, any body") << 401 << QJsonValue("Unauthorized") << true;
        QTest::newRow("403 in the envelope") << 403 << QJsonValue(envelope("1002")) << true;
        QTest::newRow("403 page") << 403 << QJsonValue("<html><body>Blocked by policy</body></html>") << false;
        QTest::newRow("403 other JSON") << 403 << QJsonValue(QJsonObject{{"error", "forbidden"}}) << false;
        QTest::newRow("403 numeric code") << 403 << QJsonValue(QJsonObject{{"code", 1002}, {"message", "m"}}) << false;
        QTest::newRow("500") << 500 << QJsonValue(envelope("9999")) << false;
    }
    void onlyTheBackendsAnswerEndsASession()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(bool, ends);
        // Wrapping the error directly tests the decision itself, with no request involved.
        QCOMPARE(isSessionRefusal(std::make_exception_ptr(HttpError(status, body))), ends);
        QVERIFY(!isSessionRefusal(std::make_exception_ptr(NetworkError(QStringLiteral("no answer")))));
    }

    // However the backend or something in its place answers, no more than the cap is read.
    void anAnswerOverTheCapFailsWithoutBeingReadWhole()
    {
        // One byte over the cap: a space is a single byte in UTF-8, so characters and bytes count
        // the same.
        const QString big(qsizetype(NetworkClient::maxBodyBytes) + 1, QLatin1Char(' '));
        _peer->script("GET", "/api/check", QJsonObject{{"status", 200}, {"rawBody", big}});
        // The NetworkError handler stands before the one for Failure, which would take it as well.
        // An oversized answer has to arrive as a plain Failure, so that it is not handled as a
        // lost connection.
        try {
            awaitTask(_auth->check("given"));
            QFAIL("an answer over the cap must fail");
        } catch (const NetworkError&) {
            QFAIL("an answer over the cap is an answer, not a lost connection");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("the answer is larger than 16 MB"));
            // Inside the handler std::current_exception() is the failure just caught; it must not
            // log the agent out.
            QVERIFY(!isSessionRefusal(std::current_exception()));
        }
    }

    void checkGoesToTheBaseUrlFollowedByItsPath()
    {
        _peer->scriptJson("GET", "/api/check", 200, envelope("1000"));
        const CheckApiResponse response = awaitTask(_auth->check("given"));
        QCOMPARE(response.code, "1000");
        QCOMPARE(onlyRequest()["method"], "GET");
        QCOMPARE(onlyRequest()["path"], "/api/check");
    }

    void loginSendsExactlyTheIdAndPassword()
    {
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(7, "new-token")));
        const LoginResponse response = awaitTask(_auth->login({"중개사", "p@ss"}));
        QCOMPARE(response.code, "1100");
        QCOMPARE(response.data.id, 7);
        QCOMPARE(response.data.accessToken, "new-token");
        // Compared as raw text: the username comes first, the Korean letters are not escaped, and
        // there is no further field.
        QCOMPARE(onlyRequest()["body"], R"({"username":"중개사","password":"p@ss"})");
    }

    void aTokenSavedJustBeforeARequestIsPresented()
    {
        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1101"}, {"message", "bye"}});
        // The returned task is dropped, yet the logout on the next line must already see this
        // save. It must also prefer "fresh" to the "old" it is given.
        _storage.saveToLocalStorage(LocalStorageKey::accessToken, "fresh");  // not waited for
        awaitTask(_auth->logout("old"));
        QCOMPARE(recordedHeader(onlyRequest(), "authorization"), "Bearer fresh");
    }

    void anErrorStatusCarriesTheDecodedBody()
    {
        _peer->scriptJson("POST", "/api/v1/login", 401, envelope("1999"));
        try {
            awaitTask(_auth->login({"x", "y"}));
            QFAIL("a 401 must fail");
        } catch (const HttpError& error) {
            QCOMPARE(error.status(), 401);
            // The code in the body tells one refusal from another, so the exception has to carry
            // the decoded object and not just the status.
            QCOMPARE(error.body()["code"], "1999");
        }
    }

    // Status 200 is not enough: unless the body is a JSON object, check() fails just as it does
    // when the connection is dropped.
    void failuresWithoutAnAnswerObject_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::newRow("text body") << QJsonObject{{"status", 200}, {"rawBody", "ok"}};
        QTest::newRow("empty body") << QJsonObject{{"status", 200}};
        QTest::newRow("JSON array") << QJsonObject{{"status", 200}, {"body", QJsonArray{1}}};
        // The content type announces JSON but the text is cut off, so the decoding itself fails.
        QTest::newRow("broken JSON") << QJsonObject{{"status", 200}, {"rawBody", "{"}, {"contentType", "application/json"}};
        QTest::newRow("no answer at all") << QJsonObject{{"hangUp", true}};
    }

    void failuresWithoutAnAnswerObject()
    {
        QFETCH(QJsonObject, answer);
        _peer->script("GET", "/api/check", answer);
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(_auth->check("given")));
    }

    void parseFailuresPrintTheirLines_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QStringList>("lines");
        // A null field and an absent one are reported differently; compare "is null" here with "is
        // absent" in the next row.
        QTest::newRow("message null") << QJsonObject{{"code", "1100"}, {"message", QJsonValue::Null}, {"data", user(1, "t")}}
                                      << QStringList{R"(Error parsing LoginResponse: "message" must be text but is null)"};
        QTest::newRow("data missing") << QJsonObject{{"code", "1100"}, {"message", "m"}}
                                      << QStringList{R"(Error parsing LoginResponse: "data" must be an object but is absent)"};
        // The token is a number inside the nested user. The inner parser reports it first, and the
        // outer one then reports the same error under its own name, which makes two lines.
        QTest::newRow("bad user") << envelope("1100", user(1, 5))
                                  << QStringList{R"(Error parsing UserModel: "accessToken" must be text but is a number)",
                                                 R"(Error parsing LoginResponse: "accessToken" must be text but is a number)"};
    }

    void parseFailuresPrintTheirLines()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QStringList, lines);
        _peer->scriptJson("POST", "/api/v1/login", 200, answer);
        // The lines have to be registered before the call. QtTest fails the test if one of them is
        // not printed.
        for (const QString& line : lines)
            QTest::ignoreMessage(QtWarningMsg, line.toUtf8().constData());
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(_auth->login({"a", "b"})));
    }

    // One row waits 5000 ms against a limit of 200 ms and fails; the other waits 200 ms against
    // 10000 ms and succeeds. The wide gaps keep a slow machine from swapping the results.
    void aSilentAnswerEndsAtTheTransferTimeOut_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("isAnswered");
        QTest::newRow("silent past the time-out") << 5000 << 200 << false;
        QTest::newRow("slow but within it") << 200 << 10000 << true;
    }

    void aSilentAnswerEndsAtTheTransferTimeOut()
    {
        QFETCH(int, delayMs);
        QFETCH(int, timeoutMs);
        QFETCH(bool, isAnswered);
        _peer->script("GET", "/api/v1/message/chat/notifications/recent",
                      {{"status", 200}, {"body", envelope("1000", QJsonArray{})}, {"delayMs", delayMs}});
        // The time-out belongs to the client, so this test makes a client of its own instead of
        // using the one from init().
        NotificationService notifications(awaitTask(createNetworkClient(std::chrono::milliseconds(timeoutMs))), _peer->baseUrl());
        if (isAnswered) {
            QVERIFY(awaitTask(notifications.getNotificationList()).data.isEmpty());
            return;
        }
        try {
            awaitTask(notifications.getNotificationList());
            QFAIL("a silent answer did not end the request");
        } catch (const NetworkError& error) {
            // The text names the limit, here that of the one unanswered row. A further row with
            // another time-out would need its own expected text.
            QCOMPARE(error.message(), QStringLiteral("no answer within 200 ms"));
        }
    }

    // Read as 42, it would join the real-time connection as another agent.
    void aFractionalIdFailsTheRead()
    {
        _peer->scriptJson("POST", "/api/v1/auth/managers/refresh", 200, envelope("1000", user(42.9, "t")));
        // The nested user reports first and the enclosing response second, as with a wrong type.
        QTest::ignoreMessage(QtWarningMsg, R"(Error parsing UserModel: "id" must be a whole number but is 42.9)");
        QTest::ignoreMessage(QtWarningMsg, R"(Error parsing LoginResponse: "id" must be a whole number but is 42.9)");
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(_auth->refresh("given")));
    }

    void recentConversationsRequest()
    {
        storeToken("stored");
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200, envelope("0000", QJsonArray{}));
        NotificationService notifications(awaitTask(createNetworkClient()), _peer->baseUrl());
        QVERIFY(awaitTask(notifications.getNotificationList()).data.isEmpty());
        const QJsonValue request = onlyRequest();
        QCOMPARE(request["method"], "GET");
        QCOMPARE(request["path"], "/api/v1/message/chat/notifications/recent");
        QCOMPARE(recordedHeader(request, "authorization"), "Bearer stored");
        QCOMPARE(recordedHeader(request, "accept"), "application/json");
        // A GET without a body announces no content type.
        QCOMPARE(recordedHeader(request, "content-type"), QJsonValue(QJsonValue::Null));
    }

    void recentConversationsAnswers_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<int>("rows");  // -1: the read fails
        const QJsonObject message{{"id", 1},    {"memberId", 2}, {"memberName", "n"}, {"managerId", 3}, {"consultingId", 4}, {"type", 0},
                                  {"state", 0}, {"confirm", 0},  {"contents", "c"},   {"isRead", true}, {"createdAt", 5}};
        // Complete rows, so the failures expected below come from the one thing each case changes.
        const QJsonObject row{{"id", 9}, {"lastChatContentDto", message}, {"unreadCount", 0}, {"linkUrl", "l"}};
        QTest::newRow("two rows") << QJsonValue(QJsonArray{row, row}) << 2;
        QTest::newRow("data null") << QJsonValue(QJsonValue::Null) << -1;
        // One unreadable entry fails the whole list; the valid row before it is not returned on
        // its own.
        QTest::newRow("a row that is not an object") << QJsonValue(QJsonArray{row, 3}) << -1;
    }

    void recentConversationsAnswers()
    {
        QFETCH(QJsonValue, data);
        QFETCH(int, rows);
        // This service does not judge the code: a meaningless one is passed on unchanged and the
        // rows are still read.
        _peer->scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200, envelope("any code", data));
        NotificationService notifications(awaitTask(createNetworkClient()), _peer->baseUrl());
        if (rows < 0) {
            QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(notifications.getNotificationList()));
            return;
        }
        const GetNotificationListResponse response = awaitTask(notifications.getNotificationList());
        QCOMPARE(response.code, "any code");
        QCOMPARE(response.data.size(), rows);
    }

    // The stored token has precedence and gets the prefix. A given token is used when nothing is
    // stored and goes out as it is; with neither, there is no header.
    void usageLogRequest_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QJsonValue>("given");
        QTest::addColumn<QJsonValue>("authorization");
        const QJsonValue none = QJsonValue::Null;
        QTest::newRow("no token at all") << "" << none << none;
        QTest::newRow("given token only, without prefix") << "" << QJsonValue("given") << QJsonValue("given");
        QTest::newRow("stored token wins") << "stored" << QJsonValue("given") << QJsonValue("Bearer stored");
    }

    void usageLogRequest()
    {
        QFETCH(QString, stored);
        QFETCH(QJsonValue, given);
        QFETCH(QJsonValue, authorization);
        storeToken(stored);
        // A 204 has no body, and log() has to accept that, whereas check() fails on an empty one.
        _peer->script("POST", "/api/v1/logging", {{"status", 204}});
        LogService logs(awaitTask(createNetworkClient()), _peer->baseUrl());
        const LogRequest request{"REALTOR_DESKTOP_APP_ACTIVATION", "2026-12-15T09:30:00.120", "1.0.0"};
        // A JSON null in the row becomes std::nullopt, which stands for a caller that has no token
        // to give.
        awaitTask(logs.log(given.isNull() ? std::nullopt : std::optional<QString>(given.toString()), request));
        const QJsonValue recorded = onlyRequest();
        QCOMPARE(recorded["path"], "/api/v1/logging");
        QCOMPARE(recordedHeader(recorded, "authorization"), authorization);
        QCOMPARE(recordedHeader(recorded, "content-type"), "application/json");
        QCOMPARE(recorded["body"], R"({"type":"REALTOR_DESKTOP_APP_ACTIVATION","behavedAt":"2026-12-15T09:30:00.120","version":"1.0.0"})");

        // Comes after the recorded request has been read, since the second request would make
        // onlyRequest() throw. An error status still has to reach the caller of log().
        _peer->scriptJson("POST", "/api/v1/logging", 500, envelope("9999"));
        QVERIFY_THROWS_EXCEPTION(HttpError, awaitTask(logs.log(std::nullopt, request)));
    }

    void logoutReadsOnlyCodeAndMessage()
    {
        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1101"}, {"message", "bye"}});
        QCOMPARE(awaitTask(_auth->logout("t")).code, "1101");
        // The same answer without its message fails, so both fields are required, while the
        // missing data object did not matter above.
        _peer->scriptJson("POST", "/api/v1/logout", 200, QJsonObject{{"code", "1101"}});
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(_auth->logout("t")));
    }
};

TOVANEL_TEST_MAIN(TestNetworkClient)
#include "test_network_client.moc"
