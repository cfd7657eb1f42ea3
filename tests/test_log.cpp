#include "app/dependency_injection.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/service_locator.h"
#include "platform/key_value_store.h"
#include "services/connection_state.h"
#include "services/login_status_service.h"
#include "services/sign_in_links.h"
#include "services/updater_service.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/test_environment.h"
#include "viewmodels/login_view_model.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrlQuery>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList linesOf(const QString& path)
{
    QStringList lines = QString::fromUtf8(contents(path)).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What a line says after its time.
QString textOf(const QString& line)
{
    return line.mid(24);
}

QString logPath(const QString& folder, int age = 0)
{
    return LogFile::filePath(folder, age);
}

std::unique_ptr<LogFile> startedLog(const QString& folder, LogFileLimits limits = {})
{
    auto log = std::make_unique<LogFile>(folder, limits);
    log->start();
    return log;
}

// Every console line printed while it lives, as the console receives it, from any thread.
// Made before a ConsoleCopy, it sees what the copy hands on to the console.
class ConsoleLines {
public:
    ConsoleLines()
    {
        current = this;
        _previous = qInstallMessageHandler(record);
    }
    ~ConsoleLines()
    {
        qInstallMessageHandler(_previous);
        current = nullptr;
    }

    QStringList lines() const
    {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            std::lock_guard lock(current->_mutex);
            current->_lines << message;
        }
        current->_previous(type, context, message);
    }

    static inline ConsoleLines* current = nullptr;
    mutable std::mutex _mutex;
    QStringList _lines;
    QtMessageHandler _previous = nullptr;
};

const QString cannotBeWritten = QStringLiteral("cannot be written");

}  // namespace

class TestLog : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::unique_ptr<RemoteConfigFixture> _remote;
    ConsoleLines* _console = nullptr;

    bool _printed(const QString& prefix) const
    {
        const QStringList lines = _console->lines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
    }

    // The sign-in: the answer carries the token in a body that does not read, then a good
    // answer whose token the keyring refuses to keep.
    void _driveLogin(QStringList& secrets)
    {
        const QString password = QStringLiteral("pw-8Jq2-login-password");
        const QString accessToken = QStringLiteral("at-login-5d1c9e");
        auto storage = testEnvironment().startFresh();
        auto auth = std::make_shared<AuthService>(awaitTask(createNetworkClient()), _peer->baseUrl());
        _peer->script("POST", "/api/v1/login",
                      {{"status", 200}, {"body", envelope("1100", QJsonObject{{"id", "7"}, {"accessToken", accessToken}})}, {"once", true}});
        ConnectionState connection;
        LoginViewModel first(auth, storage, connection);
        first.add(UpdateUserIdEvent{QStringLiteral("agent")});
        first.add(UpdatePasswordEvent{password});
        QCOMPARE(awaitTask(first.login()), std::nullopt);

        class RefusingSecretStore : public MemorySecretStore {
            QCoro::Task<> write(const QString&, const QString&) override
            {
                throw Failure(QStringLiteral("the keyring refused"));
                co_return;
            }
        };
        KeyValueStore::forgetProcessStore();
        KeyValueStore::setSecretStoreFactory([] { return std::make_unique<RefusingSecretStore>(); });
        auto refusing = std::make_shared<LocalStorageService>();
        awaitTask(refusing->ensureInitialized());
        _peer->scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(7, accessToken)));
        LoginViewModel second(auth, refusing, connection);
        second.add(UpdateUserIdEvent{QStringLiteral("agent")});
        second.add(UpdatePasswordEvent{password});
        awaitTask(second.login());
        QTRY_COMPARE(second.state()->status, LoginStatus::failure);
        testEnvironment().clearStorage();
        secrets << password << accessToken;
    }

    // The start-up check and the renewal: each answer carries a new token in a body that
    // does not read, so both fail and are tried again later.
    void _driveRenewal(QStringList& secrets)
    {
        const QString storedToken = QStringLiteral("at-stored-77f0a1");
        const QString renewedToken = QStringLiteral("rt-renewed-c3b9e2");
        const QJsonObject unreadable{{"id", "7"}, {"accessToken", renewedToken}};
        auto storage = testEnvironment().startFresh();
        awaitTask(storage->saveToLocalStorage(LocalStorageKey::accessToken, storedToken));
        _peer->scriptJson("GET", "/api/check", 200, envelope("1111", unreadable));
        _peer->scriptJson("POST", "/api/v1/auth/managers/refresh", 200, envelope("1000", unreadable));
        auto auth = std::make_shared<AuthService>(awaitTask(createNetworkClient()), _peer->baseUrl());
        ConnectionState connection;
        LoginViewModel viewModel(auth, storage, connection, 50ms, RetryDelays{10s, 10s});
        viewModel.confirmStoredTokenOnStart();
        viewModel.add(RefreshAccessToken{});
        QTRY_VERIFY(_printed(QStringLiteral("LoginViewModel._confirmStoredToken: "))
                    && _printed(QStringLiteral("LoginViewModel._refreshToken: ")));
        viewModel.close();
        secrets << storedToken << renewedToken;
    }

    // A sign-in link nothing can open: Qt says so, naming the link.
    void _driveSignInLink(QStringList& secrets)
    {
        const QString linkToken = QStringLiteral("lt-link-0b7e44");
        const SignInLinks signInLinks(testEnvironment().startFresh());
        ServiceLocator::instance().get<LoginStatusService>()->login(linkToken);
        awaitTask(signInLinks.open(QStringLiteral("chat/1")));
        secrets << linkToken;
    }

    // The remote version document with a key the token endpoint does not know, then a token
    // answer that does not read, then a good token and a document refused; then an update
    // whose address is refused.
    void _driveUpdate(QStringList& secrets)
    {
        for (const QString& key : {_remote->privateKey(), _remote->otherPrivateKey()}) {
            for (const QString& line : key.split(u'\n')) {
                if (line.size() >= 16 && !line.startsWith(QLatin1String("-----")))
                    secrets << line;
            }
        }
        const QString unreadableToken = QStringLiteral("sa-token-9a4f10");
        secrets << unreadableToken;

        // Each start registers its singletons afresh.
        const auto start = [] {
            ServiceLocator::instance().reset();
            awaitTask(setupDependencyInjection());
        };
        _remote->expect();
        _remote->useCredentials(_remote->writeCredentials({{"private_key", _remote->otherPrivateKey()}}));
        start();
        _remote->useCredentials(_remote->writeCredentials());
        _peer->script("POST", "/token",
                      {{"status", 200}, {"body", QJsonObject{{"access_token", unreadableToken}, {"expires_in", "soon"}}}, {"once", true}});
        start();
        _peer->script("GET", _remote->remoteConfigPath(), {{"status", 500}, {"body", QJsonObject{{"error", "x"}}}});
        start();

        for (const QJsonValue& issued : _peer->control("GET", QStringLiteral("google")).toObject()["issuedTokens"].toArray())
            secrets << issued.toString();
        for (const QJsonValue& request : _peer->requests()) {
            if (request["path"] == QLatin1String("/token"))
                secrets << QUrlQuery(request["body"].toString()).queryItemValue(QStringLiteral("assertion"), QUrl::FullyDecoded);
        }
        UpdaterService updater;
        awaitTask(updater.update(QStringLiteral("http://downloads.tovanel.example/setup.exe"), QStringLiteral("2.0")));
    }

private slots:
    void initTestCase()
    {
        // Nine hours east of UTC all year, so that a time written in UTC could not pass for
        // local. Not on Windows: there Qt reads the current time in the system's zone and turns
        // times into local ones with the C library, which would follow TZ alone.
        if (QSysInfo::productType() != QLatin1String("windows"))
            qputenv("TZ", "KST-9");
        _peer = std::make_unique<Peer>();
        _remote = std::make_unique<RemoteConfigFixture>(*_peer);
        QVERIFY(_remote->isValid());
        qputenv("TOVANEL_PROD_REALTOR_BASE_URL", _peer->baseUrl().toUtf8());
        qputenv("TOVANEL_PROD_ADMIN_URL", _peer->baseUrl().toUtf8());
    }

    void init() { _peer->reset(); }
    void cleanup() { _console = nullptr; }

    void linesCarryTheLocalTime()
    {
        QTemporaryDir folder;
        const QDateTime before = QDateTime::currentDateTime();
        {
            LogFile log(folder.path());
            log.start();
            log.write(QStringLiteral("한 줄"));
        }
        const QDateTime after = QDateTime::currentDateTime();
        const QStringList lines = linesOf(logPath(folder.path()));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].mid(23, 1), QStringLiteral(" "));
        QCOMPARE(textOf(lines[0]), QStringLiteral("한 줄"));
        const QDateTime written = QDateTime::fromString(lines[0].left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY2(written.isValid(), qPrintable(lines[0]));
        QVERIFY2(before <= written && written <= after, qPrintable(lines[0]));
    }

    // 3.5 MB through files of 1 MiB: the oldest half-megabyte is gone, the rest reads on
    // from agent.2.log through agent.1.log to agent.log. A new run appends.
    void rotationKeepsThreeFilesWithTheNewestLinesInAgentLog()
    {
        QTemporaryDir folder;
        const QString filler(990, u'x');
        const int count = 3500;
        {
            const auto log = startedLog(folder.path());
            for (int i = 0; i < count; ++i)
                log->write(QStringLiteral("%1 %2").arg(i, 4, 10, QLatin1Char('0')).arg(filler));
        }
        QStringList files = QDir(folder.path()).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("agent.1.log"), QStringLiteral("agent.2.log"), QStringLiteral("agent.log")}));
        QList<int> numbers;
        for (int age = LogFile::olderFiles; age >= 0; --age) {
            const qint64 size = QFileInfo(logPath(folder.path(), age)).size();
            QVERIFY2(size <= 1024 * 1024, qPrintable(QString::number(size)));
            // Full: a file moves aside only when the next line would not fit.
            if (age > 0)
                QVERIFY2(size > 1024 * 1024 - 1024, qPrintable(QString::number(size)));
            for (const QString& line : linesOf(logPath(folder.path(), age)))
                numbers << textOf(line).left(4).toInt();
        }
        QCOMPARE(numbers.last(), count - 1);
        QVERIFY(numbers.first() > 0);
        for (qsizetype i = 1; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], numbers[i - 1] + 1);

        {
            LogFile log(folder.path());
            log.write(QStringLiteral("the next run"));
        }
        const QStringList newest = linesOf(logPath(folder.path()));
        QCOMPARE(textOf(newest.last()), QStringLiteral("the next run"));
        QCOMPARE(textOf(newest[newest.size() - 2]).left(4), QStringLiteral("3499"));
    }

    void linesFromSeveralThreadsArriveInOrderPerThread()
    {
        QTemporaryDir folder;
        const int threads = 4;
        const int perThread = 2000;
        {
            const auto log = startedLog(folder.path());
            std::vector<std::thread> writers;
            for (int t = 0; t < threads; ++t) {
                writers.emplace_back([&log, t] {
                    for (int i = 0; i < perThread; ++i)
                        log->write(QStringLiteral("thread %1 line %2").arg(t).arg(i));
                });
            }
            for (std::thread& writer : writers)
                writer.join();
        }
        QList<int> next(threads, 0);
        static const QRegularExpression pattern(QStringLiteral("^thread (\\d) line (\\d+)$"));
        for (const QString& line : linesOf(logPath(folder.path()))) {
            const QRegularExpressionMatch match = pattern.match(textOf(line));
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[t]);
            ++next[t];
        }
        QCOMPARE(next, QList<int>(threads, perThread));
    }

    // However the log ends, what was handed over is in the file.
    void everyLineIsWrittenAtTheEnd_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("destroyed") << "destroyed";
        QTest::newRow("flushed, still open") << "flushed";
        QTest::newRow("destroyed before its writer started") << "never started";
    }

    void everyLineIsWrittenAtTheEnd()
    {
        QFETCH(QString, ending);
        QTemporaryDir folder;
        auto log = std::make_unique<LogFile>(folder.path());
        if (ending != "never started")
            log->start();
        for (int i = 0; i < 5000; ++i)
            log->write(QString::number(i));
        if (ending == "flushed")
            log->flush();
        else
            log.reset();
        const QStringList lines = linesOf(logPath(folder.path()));
        QCOMPARE(lines.size(), 5000);
        QCOMPARE(textOf(lines.last()), QStringLiteral("4999"));
    }

    // The writer has not started, so the queue fills deterministically.
    void aFloodIsCountedNotKept()
    {
        QTemporaryDir folder;
        LogFile log(folder.path(), {.queuedLines = 3});
        for (int i = 0; i < 10; ++i)
            log.write(QStringLiteral("line %1").arg(i));
        log.start();
        log.flush();
        log.write(QStringLiteral("after the flood"));
        log.flush();
        QStringList texts;
        for (const QString& line : linesOf(logPath(folder.path())))
            texts << textOf(line);
        QCOMPARE(texts, (QStringList{QStringLiteral("line 0"), QStringLiteral("line 1"), QStringLiteral("line 2"),
                                     QStringLiteral("7 lines left out here: they came faster than the log file took them"),
                                     QStringLiteral("after the flood")}));
    }

    void aFolderThatCannotBeWrittenGivesOneConsoleLine_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("a file where the folder goes") << "file";
        QTest::newRow("a folder where agent.log goes") << "folder";
    }

    void aFolderThatCannotBeWrittenGivesOneConsoleLine()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("logs"));
        const auto writable = qScopeGuard([&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        if (obstacle == "read-only") {
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
            if (probe.open(QIODevice::WriteOnly))
                QSKIP("this user writes into read-only folders (root, or Windows)");
        } else if (obstacle == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(logPath(folder)));
        }

        QStringList printed;
        {
            ConsoleLines console;
            ConsoleCopy copy(startedLog(folder));
            qInfo().noquote() << "first";
            ConsoleCopy::flush();
            qInfo().noquote() << "second";
            ConsoleCopy::flush();
            printed = console.lines();
        }
        QCOMPARE(printed.filter(cannotBeWritten).size(), 1);
        QVERIFY2(printed.filter(cannotBeWritten).first().contains(QDir::toNativeSeparators(logPath(folder))), qPrintable(printed.join('\n')));
        // The console itself goes on as before.
        QCOMPARE(printed.filter(QRegularExpression(QStringLiteral("^(first|second)$"))), (QStringList{"first", "second"}));
    }

    void withoutSecretsHidesCredentialsAndNothingElse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a sign-in link Qt could not open") << "This plugin does not support QPlatformServices::openUrl() for "
                                                             "'http://127.0.0.1:9/login-token?x-auth-token=ab.c-1_~&callback-url=chat/1'."
                                                          << "This plugin does not support QPlatformServices::openUrl() for "
                                                             "'http://127.0.0.1:9/login-token?x-auth-token=***&callback-url=chat/1'.";
        QTest::newRow("a form body") << "grant_type=jwt-bearer&assertion=eyJh.eyJp.c2ln"
                                     << "grant_type=jwt-bearer&assertion=***";
        QTest::newRow("a parameter at the start") << "access_token=at1 expires_in=5"
                                                  << "access_token=*** expires_in=5";
        QTest::newRow("password") << "Password=hunter2 username=agent"
                                  << "Password=*** username=agent";
        QTest::newRow("a bearer credential") << "authorization: Bearer peer-token-1-ab/c+d="
                                             << "authorization: Bearer ***";
        QTest::newRow("two parameters, then an empty one") << "id_token=a.b&refresh_token=c#x token= end"
                                                           << "id_token=***&refresh_token=***#x token= end";
        QTest::newRow("bearer only as a word of its own") << "bearer abc, jwt-bearer&x, Bearer"
                                                          << "bearer ***, jwt-bearer&x, Bearer";
        QTest::newRow("a failure line") << "LoginViewModel._refreshToken: the server answered with status 500"
                                        << "LoginViewModel._refreshToken: the server answered with status 500";
        QTest::newRow("a route") << "route: /notification"
                                 << "route: /notification";
        QTest::newRow("JSON") << R"(answer {"code":"1100","data":{"id":7,"accessToken":"eyJ.x-1","refresh_token" : "r2"}})"
                              << R"(answer {"code":"1100","data":{"id":7,"accessToken":"***","refresh_token" : "***"}})";
        QTest::newRow("a header") << "x-auth-token: ab.c-1 sent; X-Auth-Token:de"
                                  << "x-auth-token: *** sent; X-Auth-Token:***";
        QTest::newRow("an escaped link") << "url=http%3A%2F%2Fh%2Flogin-token%3Fx-auth-token%3Dab.c%26callback-url%3Dchat"
                                         << "url=http%3A%2F%2Fh%2Flogin-token%3Fx-auth-token%3D***%26callback-url%3Dchat";
        QTest::newRow("name and colon") << "token:abc, password: pw1"
                                        << "token:***, password: ***";
        QTest::newRow("a method's name before a colon") << "NotificationViewModel._checkTokenAndRejoin: no answer"
                                                        << "NotificationViewModel._checkTokenAndRejoin: no answer";
        QTest::newRow("a JSON key with another value") << R"({"accessToken":null,"tokenCount":3})"
                                                       << R"({"accessToken":null,"tokenCount":3})";
        QTest::newRow("a setting") << R"(NotificationSettings: the stored quietStart "25:00" does not read; using 21:00)"
                                   << R"(NotificationSettings: the stored quietStart "25:00" does not read; using 21:00)";
    }

    void withoutSecretsHidesCredentialsAndNothingElse()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QCOMPARE(withoutSecrets(line), shown);
    }

    // Each flow with failures forced, so that it prints; neither the console nor the log file
    // may then hold anything that would let someone act as the agent or the service account.
    void flowsPrintNoSecret_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::newRow("login") << "login";
        QTest::newRow("renewal") << "renewal";
        QTest::newRow("sign-in link") << "sign-in link";
        QTest::newRow("update") << "update";
    }

    void flowsPrintNoSecret()
    {
        QFETCH(QString, flow);
        QTemporaryDir folder;
        ConsoleLines console;
        _console = &console;
        std::optional<ConsoleCopy> copy(std::in_place, startedLog(folder.path()));
        QStringList secrets;
        if (flow == "login")
            _driveLogin(secrets);
        else if (flow == "renewal")
            _driveRenewal(secrets);
        else if (flow == "sign-in link")
            _driveSignInLink(secrets);
        else
            _driveUpdate(secrets);
        if (QTest::currentTestFailed())
            return;
        copy.reset();

        const QStringList printed = console.lines();
        const QString file = QString::fromUtf8(contents(logPath(folder.path())));
        QVERIFY2(!printed.isEmpty(), "nothing was printed: the flow met no failure");
        for (const QString& line : printed)
            QVERIFY2(file.contains(line), qPrintable(line));
        QVERIFY(!secrets.isEmpty());
        for (const QString& secret : secrets) {
            QVERIFY(!secret.isEmpty());
            for (const QString& line : printed)
                QVERIFY2(!line.contains(secret), qPrintable(QStringLiteral("%1 in: %2").arg(secret, line)));
            QVERIFY2(!file.contains(secret), qPrintable(secret));
        }
    }
};

TOVANEL_TEST_MAIN(TestLog)
#include "test_log.moc"
