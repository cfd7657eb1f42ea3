#include "app/dependency_injection.h"
#include "app/routes.h"
#include "core/service_locator.h"
#include "services/login_status_service.h"
#include "services/remote_config_service.h"
#include "services/services.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/test_environment.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QJsonObject prodMember{{"requiredVersion", "1.2.3"}, {"downloadPath", "https://download.tovanel.com/tovanel_agent_desktop.exe"}};

QJsonObject decodedSegment(const QByteArray& segment)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(segment, QByteArray::Base64UrlEncoding)).object();
}

}  // namespace

class TestRemoteConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::unique_ptr<RemoteConfigFixture> _fixture;

    QJsonArray requestsTo(const QString& path)
    {
        QJsonArray matching;
        for (const QJsonValue& request : _peer->requests()) {
            if (request["path"] == path)
                matching.append(request);
        }
        return matching;
    }

    QJsonObject google() { return _peer->control("GET", QStringLiteral("google")).toObject(); }

private slots:
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        _fixture = std::make_unique<RemoteConfigFixture>(*_peer);
        QVERIFY(_fixture->isValid());
        qputenv("TOVANEL_PROD_REALTOR_BASE_URL", _peer->baseUrl().toUtf8());
    }

    void init()
    {
        _peer->reset();
        _fixture->expect();
        _fixture->useCredentials(_fixture->writeCredentials());
        qunsetenv("TOVANEL_ENVIRONMENT");
        // getValue keeps its failures to itself; any console line here is a fault.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    // The bearer grant as Google checks it; the peer verifies the signature with the public half.
    void theTokenRequestIsASignedBearerGrant()
    {
        RemoteConfigService service;
        awaitTask(service.initialize());

        const QJsonArray tokenRequests = requestsTo(QStringLiteral("/token"));
        QCOMPARE(tokenRequests.size(), 1);
        QCOMPARE(recordedHeader(tokenRequests[0], "content-type").toString(), QStringLiteral("application/x-www-form-urlencoded"));
        const QUrlQuery form(tokenRequests[0]["body"].toString());
        QCOMPARE(form.queryItemValue("grant_type", QUrl::FullyDecoded), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"));
        const QList<QByteArray> parts = form.queryItemValue("assertion", QUrl::FullyDecoded).toLatin1().split('.');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(decodedSegment(parts[0])["alg"].toString(), QStringLiteral("RS256"));
        const QJsonObject claims = decodedSegment(parts[1]);
        QCOMPARE(claims["iss"].toString(), RemoteConfigFixture::clientEmail);
        QCOMPARE(claims["scope"].toString(), RemoteConfigFixture::scope);
        QCOMPARE(claims["aud"].toString(), _peer->baseUrl() + "token");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(qAbs(claims["iat"].toInteger() - now) < 60);
        QVERIFY(claims["exp"].toInteger() > claims["iat"].toInteger());
        QVERIFY(claims["exp"].toInteger() - claims["iat"].toInteger() <= 3600);
        QCOMPARE(google()["assertions"].toArray().size(), 1);
    }

    // Only the running environment's member is read; the others may hold anything.
    void theDocumentIsReadWithTheBearerToken_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("requiredVersion");
        const QJsonObject dev{{"requiredVersion", "9.9.9"}, {"downloadPath", "http://127.0.0.1:1/dev.exe"}};
        QTest::newRow("prod") << "prod"
                              << "1.2.3";
        QTest::newRow("dev") << "dev"
                             << "9.9.9";
    }

    void theDocumentIsReadWithTheBearerToken()
    {
        QFETCH(QString, environment);
        QFETCH(QString, requiredVersion);
        qputenv("TOVANEL_ENVIRONMENT", environment.toUtf8());
        const QJsonObject dev{{"requiredVersion", "9.9.9"}, {"downloadPath", "http://127.0.0.1:1/dev.exe"}};
        const QJsonObject environments{{"prod", environment == "prod" ? QJsonValue(prodMember) : QJsonValue(42)},
                                       {"dev", environment == "dev" ? QJsonValue(dev) : QJsonValue("anything")},
                                       {"staging", QJsonArray{1, 2}}};
        _fixture->serveTemplate(RemoteConfigFixture::templateWith(environments));

        RemoteConfigService service;
        awaitTask(service.initialize());
        const std::optional<QJsonObject> member = awaitTask(service.getValue());

        QVERIFY(member);
        QCOMPARE((*member)["requiredVersion"].toString(), requiredVersion);
        QCOMPARE(service.configData().requiredVersion, requiredVersion);
        QCOMPARE(service.configData().downloadPath,
                 environment == "prod" ? prodMember["downloadPath"].toString() : dev["downloadPath"].toString());
        const QJsonArray fetches = requestsTo(_fixture->remoteConfigPath());
        QCOMPARE(fetches.size(), 1);
        QCOMPARE(fetches[0]["method"].toString(), QStringLiteral("GET"));
        const QString issued = google()["issuedTokens"][0].toString();
        QVERIFY(!issued.isEmpty());
        QCOMPARE(recordedHeader(fetches[0], "authorization").toString(), QStringLiteral("Bearer ") + issued);
    }

    // Every way the document can be unusable: nothing is stored, nothing is printed.
    void anUnusableDocumentGivesNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("remoteTemplate");
        const QJsonObject good = RemoteConfigFixture::templateWith({{"prod", prodMember}});
        auto parameter = [](const QJsonObject& value) {
            return QJsonObject{{"parameters", QJsonObject{{"realtorDesktopAppVersions", value}}}};
        };
        auto withProd = [](const QJsonValue& member) { return RemoteConfigFixture::templateWith({{"prod", member}}); };

        QTest::newRow("403") << 403 << QJsonValue(good);
        QTest::newRow("parameter missing") << 200 << QJsonValue(QJsonObject{{"parameters", QJsonObject{{"otherParameter", QJsonObject{}}}}});
        QTest::newRow("no parameters at all") << 200 << QJsonValue(QJsonObject{{"version", QJsonObject{}}});
        QTest::newRow("conditional values only, no defaultValue")
            << 200 << QJsonValue(parameter({{"conditionalValues", QJsonObject{{"beta", QJsonObject{{"value", "{}"}}}}}}));
        QTest::newRow("value is not JSON text") << 200 << QJsonValue(parameter({{"defaultValue", QJsonObject{{"value", "{prod"}}}}));
        QTest::newRow("value is an object, not text")
            << 200 << QJsonValue(parameter({{"defaultValue", QJsonObject{{"value", QJsonObject{{"prod", prodMember}}}}}}));
        QTest::newRow("no prod member") << 200 << QJsonValue(RemoteConfigFixture::templateWith({{"dev", prodMember}}));
        QTest::newRow("requiredVersion as a number")
            << 200 << QJsonValue(withProd(QJsonObject{{"requiredVersion", 1.2}, {"downloadPath", "x"}}));
        QTest::newRow("downloadPath missing") << 200 << QJsonValue(withProd(QJsonObject{{"requiredVersion", "1.2"}}));
        QTest::newRow("body is not JSON") << 200 << QJsonValue();
    }

    void anUnusableDocumentGivesNothing()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, remoteTemplate);
        if (remoteTemplate.isUndefined() || remoteTemplate.isNull())
            _peer->script("GET", _fixture->remoteConfigPath(), {{"status", 200}, {"rawBody", "<html>"}});
        else if (status != 200)
            _peer->scriptJson("GET", _fixture->remoteConfigPath(), status, QJsonObject{{"error", QJsonObject{{"code", status}}}});
        else
            _fixture->serveTemplate(remoteTemplate.toObject());

        RemoteConfigService service;
        awaitTask(service.initialize());
        QCOMPARE(awaitTask(service.getValue()), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(Failure, service.configData());
        QCOMPARE(requestsTo(_fixture->remoteConfigPath()).size(), 1);
    }

    void getValueWithoutInitializeGivesNothing()
    {
        RemoteConfigService service;
        QCOMPARE(awaitTask(service.getValue()), std::nullopt);
        QVERIFY(requestsTo(_fixture->remoteConfigPath()).isEmpty());
    }

    // initialize passes its failures on; their texts never quote the key.
    void initializeFailures_data()
    {
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no file") << "/nonexistent/credentials.json"
                                 << "cannot be read";
        QTest::newRow("not a service account") << _fixture->writeCredentials({{"type", "authorized_user"}}) << "service_account";
        QTest::newRow("client_email missing") << _fixture->writeCredentials({}, {"client_email"}) << "client_email";
        QTest::newRow("client_id not text") << _fixture->writeCredentials({{"client_id", 7}}) << "client_id";
        QTest::newRow("private_key not PEM") << _fixture->writeCredentials(
            {{"private_key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"}})
                                             << "PEM";
        QTest::newRow("assertion signed with another key")
            << _fixture->writeCredentials({{"private_key", _fixture->otherPrivateKey()}}) << "status 400";
        QTest::newRow("issuer the endpoint does not know")
            << _fixture->writeCredentials({{"client_email", "someone-else@example.com"}}) << "status 400";
    }

    void initializeFailures()
    {
        QFETCH(QString, credentials);
        QFETCH(QString, reason);
        _fixture->useCredentials(credentials);
        RemoteConfigService service;
        try {
            awaitTask(service.initialize());
            QFAIL("initialize should have failed");
        } catch (const Failure& failure) {
            QVERIFY2(failure.message().contains(reason), qPrintable(failure.message()));
            QVERIFY(!failure.message().contains("PRIVATE KEY"));
        }
        QCOMPARE(awaitTask(service.getValue()), std::nullopt);
    }

    void aTokenEndpointThatHangsUpFailsInitialize()
    {
        _peer->script("POST", "/token", {{"hangUp", true}});
        RemoteConfigService service;
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(service.initialize()));
    }

    // A token of 400 s is presented until 300 s before it expires, then replaced.
    void theTokenIsRenewedBeforeItExpires()
    {
        _fixture->expect(400);
        _fixture->serveTemplate(RemoteConfigFixture::templateWith({{"prod", prodMember}}));
        const QDateTime start = QDateTime::currentDateTimeUtc();
        qint64 elapsed = 0;
        RemoteConfigService service([&] { return start.addSecs(elapsed); });
        awaitTask(service.initialize());

        elapsed = 99;
        QVERIFY(awaitTask(service.getValue()));
        QCOMPARE(google()["issuedTokens"].toArray().size(), 1);

        elapsed = 100;
        QVERIFY(awaitTask(service.getValue()));
        const QJsonArray issued = google()["issuedTokens"].toArray();
        QCOMPARE(issued.size(), 2);
        const QJsonArray fetches = requestsTo(_fixture->remoteConfigPath());
        QCOMPARE(recordedHeader(fetches[0], "authorization").toString(), "Bearer " + issued[0].toString());
        QCOMPARE(recordedHeader(fetches[1], "authorization").toString(), "Bearer " + issued[1].toString());
    }

    // The start-up: the document decides "/update"; without one the usual route opens.
    void theStartUpRoute_data()
    {
        QTest::addColumn<QString>("requiredVersion");
        QTest::addColumn<int>("versionCheck");
        QTest::addColumn<QString>("route");
        QTest::newRow("required is newer") << "99.0" << int(VersionCheckStatus::needUpdate) << Routes::update;
        QTest::newRow("required is older") << "0.9" << int(VersionCheckStatus::dontNeedUpdate) << Routes::notification;
        QTest::newRow("no document") << QString() << int(VersionCheckStatus::failed) << Routes::notification;
    }

    void theStartUpRoute()
    {
        QFETCH(QString, requiredVersion);
        QFETCH(int, versionCheck);
        QFETCH(QString, route);
        testEnvironment().clearStorage();
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton(std::make_shared<LoginStatusService>());
        if (!requiredVersion.isEmpty()) {
            _fixture->serveTemplate(
                RemoteConfigFixture::templateWith({{"prod", QJsonObject{{"requiredVersion", requiredVersion}, {"downloadPath", "x"}}}}));
            auto service = std::make_shared<RemoteConfigService>();
            awaitTask(service->initialize());
            awaitTask(service->getValue());
            ServiceLocator::instance().registerSingleton(service);
        }
        {
            LocalStorageService storage;
            awaitTask(storage.ensureInitialized());
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::accessToken, "stored-token"));
            awaitTask(storage.saveToLocalStorage(LocalStorageKey::userIdIndex, "1"));
        }
        _peer->scriptJson("GET", "/api/check", 200, envelope("1000"));
        _peer->scriptJson("POST", "/api/v1/logging", 200, envelope("1000"));

        Services services;
        awaitTask(services.ensureInitialized());
        QCOMPARE(int(services.isUpdated()), versionCheck);
        QCOMPARE(Routes::initialRoute(services), route);
    }

    // Without a credentials file the start-up prints one line and goes on with both singletons.
    void theDependencySetUpGoesOnWithoutCredentials()
    {
        ServiceLocator::instance().reset();
        _fixture->useCredentials("/nonexistent/credentials.json");
        QTest::ignoreMessage(
            QtWarningMsg,
            "RemoteConfigService initialize 실패: the service-account credentials file \"/nonexistent/credentials.json\" cannot be read");
        awaitTask(setupDependencyInjection());
        QVERIFY(ServiceLocator::instance().isRegistered<LoginStatusService>());
        QVERIFY_THROWS_EXCEPTION(Failure, ServiceLocator::instance().get<RemoteConfigService>()->configData());
    }
};

TOVANEL_TEST_MAIN(TestRemoteConfig)
#include "test_remote_config.moc"
