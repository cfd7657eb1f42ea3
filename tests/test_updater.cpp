#include "core/service_locator.h"
#include "platform/process_runner.h"
#include "services/remote_config_service.h"
#include "services/updater_service.h"
#include "support/accessible_names.h"
#include "support/await_task.h"
#include "support/host_tools.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/signed_installers.h"
#include "support/test_environment.h"
#include "viewmodels/update_view_model.h"
#include "views/update/update_view.h"

#include <QLayout>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

Q_DECLARE_METATYPE(UpdateStatus)
Q_DECLARE_METATYPE(VersionCheckStatus)

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The installer is a Windows program. In its place a real process runs and ends with the
// exit code the test wants; what the updater asked to run, and the file it would have run,
// are recorded. With `hold`, the "installer" keeps running until release().
class StandInRunner : public QObject, public ProcessRunner {
    Q_OBJECT
public:
    int exitCode = 0;
    bool hold = false;
    QStringList programs;
    QList<QStringList> arguments;
    QByteArray fileAtRun;

    QCoro::Task<int> run(QString program, QStringList programArguments) override
    {
        programs.append(program);
        arguments.append(programArguments);
        fileAtRun = contents(program);
        if (hold)
            co_await qCoro(this, &StandInRunner::released);
        // A real process that ends with the code asked for.
        QProcessRunner real;
#ifdef Q_OS_WIN
        const QString shell = QStringLiteral("cmd.exe");
        const QStringList command{QStringLiteral("/c"), QStringLiteral("exit %1").arg(exitCode)};
#else
        const QString shell = QStringLiteral("/bin/sh");
        const QStringList command{QStringLiteral("-c"), QStringLiteral("exit %1").arg(exitCode)};
#endif
        const int code = co_await real.run(shell, command);
        co_return code;
    }

    void release() { emit released(); }

signals:
    void released();
};

class TestUpdater : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::unique_ptr<SignedInstallers> _installers;
    std::unique_ptr<RemoteConfigFixture> _remote;
    QTemporaryDir _root;
    std::shared_ptr<StandInRunner> _runner;

    QString folder() const { return _root.filePath(QStringLiteral("cache/exe")); }
    QString installer() const { return QDir(folder()).filePath(QStringLiteral("tovanel_agent_desktop.exe")); }

    // The program's own facilities, from the settings, with only the process runner standing in.
    UpdaterFacilities facilities()
    {
        UpdaterFacilities facilities = UpdaterFacilities::platform();
        facilities.processRunner = _runner;
        return facilities;
    }

    QString fixture(const QString& name) const
    {
        if (name == "valid")
            return _installers->valid();
        if (name == "unsigned")
            return _installers->unsignedImage();
        if (name == "byte changed")
            return _installers->byteChanged();
        if (name == "other publisher")
            return _installers->otherPublisher();
        return _installers->untrustedCa();
    }

    QString serve(const QString& file, std::optional<int> cutAfterBytes = std::nullopt)
    {
        QJsonObject body{{"path", "/installer.exe"}, {"file", host_tools::hostPath(file)}};
        if (cutAfterBytes)
            body.insert("cutAfterBytes", *cutAfterBytes);
        _peer->control("POST", "files", body);
        return _peer->baseUrl() + "installer.exe";
    }

    void registerDocument(const QString& downloadPath)
    {
        ServiceLocator::instance().registerSingleton(
            _remote->loadedService({{"prod", QJsonObject{{"requiredVersion", "99.0"}, {"downloadPath", downloadPath}}}}));
    }

private slots:
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        _installers = std::make_unique<SignedInstallers>(QStringLiteral("Tovanel Inc."));
        QVERIFY(_installers->isValid());
        _remote = std::make_unique<RemoteConfigFixture>(*_peer);
        QVERIFY(_remote->isValid());
        qputenv("TOVANEL_INSTALLER_FOLDER", folder().toUtf8());
        qputenv("TOVANEL_INSTALLER_PUBLISHER", "Tovanel Inc.");
        qputenv("TOVANEL_TRUST_STORE_CA_FILE", _installers->caFile().toUtf8());
    }

    void init()
    {
        _peer->reset();
        _runner = std::make_shared<StandInRunner>();
        QDir(folder()).removeRecursively();
        ServiceLocator::instance().reset();
    }

    void versionCheck_data()
    {
        QTest::addColumn<QString>("required");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<VersionCheckStatus>("expected");
        QTest::addColumn<QString>("line");  // the console line of a failure
        const auto need = VersionCheckStatus::needUpdate;
        const auto dont = VersionCheckStatus::dontNeedUpdate;
        const auto failed = VersionCheckStatus::failed;
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << dont << "";
        QTest::newRow("numbers, not text") << "1.2.10" << "1.2.9" << need << "";
        QTest::newRow("shorter required filled with zeros") << "1.2" << "1.2.0" << dont << "";
        QTest::newRow("shorter installed filled with zeros") << "1.2.0.1" << "1.2" << need << "";
        QTest::newRow("major ahead") << "2" << "1.9.9" << need << "";
        QTest::newRow("1.3.0 against 1.10.0") << "1.3.0" << "1.10.0" << dont << "";
        QTest::newRow("installed newer") << "1.0.0" << "1.0.1" << dont << "";
        QTest::newRow("pre-release suffix") << "1.2.3-beta" << "1.0.0" << failed
                                            << R"(Error checking for updates: the required version "1.2.3-beta" has a piece that is not an integer: "3-beta")";
        QTest::newRow("empty required") << "" << "1.0.0" << failed
                                        << R"(Error checking for updates: the required version "" has a piece that is not an integer: "")";
        QTest::newRow("two dots") << "1..2" << "1.0.0" << failed
                                  << R"(Error checking for updates: the required version "1..2" has a piece that is not an integer: "")";
        QTest::newRow("trailing dot") << "1.2." << "1.0.0" << failed
                                      << R"(Error checking for updates: the required version "1.2." has a piece that is not an integer: "")";
        QTest::newRow("no installed version") << "1.0" << "" << failed
                                              << R"(Error checking for updates: the installed version "" has a piece that is not an integer: "")";
    }

    void versionCheck()
    {
        QFETCH(QString, required);
        QFETCH(QString, installed);
        QFETCH(VersionCheckStatus, expected);
        QFETCH(QString, line);
        UpdaterFacilities withVersion = facilities();
        withVersion.installedVersion = installed;
        UpdaterService updater(withVersion);
        if (!line.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, line.toUtf8());
        QCOMPARE(awaitTask(updater.checkVersion(required)), expected);
    }

    // Verified before it runs; run silently; decided by the exit code.
    void installers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<UpdateStatus>("expected");
        QTest::addColumn<bool>("runs");
        QTest::newRow("valid, exit 0") << "valid" << 0 << UpdateStatus::done << true;
        QTest::newRow("valid, exit 1") << "valid" << 1 << UpdateStatus::failed << true;
        QTest::newRow("valid, exit 2") << "valid" << 2 << UpdateStatus::canceled << true;
        QTest::newRow("valid, exit 5") << "valid" << 5 << UpdateStatus::canceled << true;
        QTest::newRow("unsigned") << "unsigned" << 0 << UpdateStatus::failed << false;
        QTest::newRow("one byte changed") << "byte changed" << 0 << UpdateStatus::failed << false;
        QTest::newRow("another publisher") << "other publisher" << 0 << UpdateStatus::failed << false;
        QTest::newRow("untrusted CA") << "untrusted CA" << 0 << UpdateStatus::failed << false;
    }

    void installers()
    {
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        QFETCH(UpdateStatus, expected);
        QFETCH(bool, runs);
        _runner->exitCode = exitCode;
        const QString address = serve(fixture(file));
        UpdaterService updater(facilities());

        QCOMPARE(awaitTask(updater.update(address)), expected);

        QCOMPARE(_runner->programs, runs ? QStringList{installer()} : QStringList{});
        if (runs) {
            QCOMPARE(_runner->arguments, QList<QStringList>{QStringList{QStringLiteral("/S")}});
            QCOMPARE(_runner->fileAtRun, contents(fixture(file)));
        }
        if (expected == UpdateStatus::done) {
            QVERIFY(!QFileInfo::exists(folder()));
        } else if (!runs) {
            // Refused by its check: gone at once.
            QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{});
        } else {
            // Left for the next attempt to overwrite.
            QCOMPARE(contents(installer()), contents(fixture(file)));
            if (filesCanBeOwnerOnly) {
                const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
                QCOMPARE(QFileInfo(folder()).permissions() & others, QFile::Permissions());
            }
        }
        const QJsonArray requests = _peer->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(recordedHeader(requests[0], "authorization"), QJsonValue(QJsonValue::Null));
    }

    // A download that is not whole and 200 leaves no installer, not even an earlier one.
    void brokenDownloadsLeaveNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("404") << "404";
        QTest::newRow("500 with a body") << "500";
        QTest::newRow("connection cut midway") << "cut";
        QTest::newRow("no answer") << "hang up";
        QTest::newRow("larger than the cap") << "cap";
    }

    void brokenDownloadsLeaveNothing()
    {
        QFETCH(QString, kind);
        UpdaterFacilities limited = facilities();
        QString address = serve(_installers->valid(), kind == "cut" ? std::optional(600) : std::nullopt);
        if (kind == "404")
            _peer->scriptJson("GET", "/installer.exe", 404, QJsonObject{{"error", "not found"}});
        else if (kind == "500")
            _peer->script("GET", "/installer.exe", {{"status", 500}, {"rawBody", QString(5000, 'x')}});
        else if (kind == "hang up")
            _peer->script("GET", "/installer.exe", {{"hangUp", true}});
        else if (kind == "cap")
            limited.maxDownloadBytes = 1000;
        QVERIFY(QDir().mkpath(folder()));
        QFile earlier(installer());
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("an earlier installer") > 0);
        earlier.close();

        UpdaterService updater(limited);
        QCOMPARE(awaitTask(updater.update(address)), UpdateStatus::failed);

        QVERIFY(_runner->programs.isEmpty());
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{});
    }

    void theDownloadCapSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<qint64>("cap");
        const qint64 fallback = UpdaterFacilities::defaultMaxDownloadBytes;
        QTest::newRow("a number") << "1000" << qint64(1000);
        QTest::newRow("words") << "512MiB" << fallback;
#ifndef Q_OS_WIN  // where a variable set to "" is no variable at all
        QTest::newRow("empty") << "" << fallback;
#endif
        QTest::newRow("zero") << "0" << fallback;
        QTest::newRow("negative") << "-1" << fallback;
        QTest::newRow("past 64 bits") << "99999999999999999999" << fallback;
    }

    void theDownloadCapSetting()
    {
        QFETCH(QString, setting);
        QFETCH(qint64, cap);
        qputenv("TOVANEL_INSTALLER_MAX_BYTES", setting.toUtf8());
        if (cap != qint64(setting.toLongLong()))
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("INSTALLER_MAX_BYTES \"%1\" is not a positive number; "
                                                                         "the default cap of 536870912 bytes applies").arg(setting)));
        const qint64 read = facilities().maxDownloadBytes;
        qunsetenv("TOVANEL_INSTALLER_MAX_BYTES");
        QCOMPARE(read, cap);
    }

    // Here the real runner meets a Windows program it cannot start.
    void anInstallerThatCannotStartFails()
    {
        UpdaterFacilities real = facilities();
        real.processRunner = ProcessRunner::create();
        UpdaterService updater(real);
        QCOMPARE(awaitTask(updater.update(serve(_installers->valid()))), UpdateStatus::failed);
        QVERIFY(QFileInfo::exists(installer()));
    }

    void theInstallButtonShowsASpinnerWhileTheInstallerRuns()
    {
        registerDocument(serve(_installers->valid()));
        _runner->hold = true;
        _runner->exitCode = 2;
        int ended = 0;
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(facilities()), [&] { ++ended; });
        UpdateView view(&viewModel);
        view.resize(486, 611);
        view.show();
        view.layout()->activate();
        const QRect buttonBefore = view.button()->geometry();
        QVERIFY(view.button()->isEnabled());
        QCOMPARE(view.result()->text(), QString());

        QTest::mouseClick(view.button(), Qt::LeftButton);
        QCOMPARE(viewModel.state()->status, UpdateStatus::loading);
        QVERIFY(!view.button()->isEnabled());
        QVERIFY(view.button()->isSpinnerShown());
        QTRY_COMPARE(_runner->programs.size(), 1);
        QTest::mouseClick(view.button(), Qt::LeftButton);
        QCOMPARE(_runner->programs.size(), 1);
        QVERIFY(view.button()->isSpinnerShown());

        _runner->release();
        QTRY_COMPARE(viewModel.state()->status, UpdateStatus::failed);
        QVERIFY(view.result()->isVisible());
        QCOMPARE(view.result()->text(), QStringLiteral("업데이트 취소:\n설치하기를 취소하였습니다."));
        // The two-line message fits the room kept for it: nothing above it moves.
        QCoreApplication::processEvents();
        view.layout()->activate();
        QCOMPARE(view.button()->geometry(), buttonBefore);
        QVERIFY(view.button()->isEnabled());
        QVERIFY(!view.button()->isSpinnerShown());
        QCOMPARE(ended, 0);
        int downloads = 0;
        for (const QJsonValue& request : _peer->requests())
            downloads += request["path"] == "/installer.exe";
        QCOMPARE(downloads, 1);
    }

    void everyControlOfTheUpdateScreenHasAName()
    {
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(facilities()), [] {});
        UpdateView view(&viewModel);
        QCOMPARE(unnamedControls(&view), QStringList());
        QCOMPARE(accessibleName(view.button()), "설치하기");
        // The support row is pressed as a whole, though it is no button.
        QCOMPARE(accessibleName(view.findChild<QWidget*>("supportLink")), "카톡으로 문의하기");
    }

    void updateFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << "404" << "업데이트 실패: 오류가 발생했습니다.";
        QTest::newRow("installer exit code 1") << "exit 1" << "업데이트 실패: 오류가 발생했습니다.";
        QTest::newRow("no document loaded") << "no document" << "업데이트 중 오류 발생: the remote version document has not been loaded";
        QTest::newRow("no remote config registered") << "no service" << "업데이트 중 오류 발생: ";
    }

    void updateFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        if (kind == "no document")
            ServiceLocator::instance().registerSingleton(std::make_shared<RemoteConfigService>());
        else if (kind != "no service")
            registerDocument(serve(_installers->valid()));
        if (kind == "404")
            _peer->scriptJson("GET", "/installer.exe", 404, QJsonObject{});
        _runner->exitCode = 1;
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(facilities()), [] { QFAIL("the program must not end"); });
        UpdateView view(&viewModel);

        viewModel.add(UpdateEvent{});
        QTRY_COMPARE(viewModel.state()->status, UpdateStatus::failed);
        QVERIFY(viewModel.state()->message->startsWith(message));
        QCOMPARE(view.result()->text(), *viewModel.state()->message);
        QVERIFY(!view.result()->isHidden());
        QVERIFY(view.button()->isEnabled());
    }

    void aSuccessfulInstallationEndsTheProgram()
    {
        registerDocument(serve(_installers->valid()));
        int ended = 0;
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(facilities()), [&] { ++ended; });
        QSignalSpy published(&viewModel, &ViewModelBase::stateChanged);
        viewModel.add(UpdateEvent{});
        QTRY_COMPARE(ended, 1);
        QCOMPARE(published.size(), 1);  // loading, and nothing after it
        QVERIFY(!QFileInfo::exists(folder()));
    }
};

TOVANEL_TEST_MAIN(TestUpdater)
#include "test_updater.moc"
