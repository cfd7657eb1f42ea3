/*
 * Takes the updater from version comparison through download, signature check, execution and
 * clean-up to the screen that shows the result. serve() publishes a file on the test peer,
 * facilities() gives the program's own settings with StandInRunner in place of the real process
 * runner, and UpdaterService::update() works with both. The tests then compare what the runner
 * recorded, what the peer was asked for and what is left in the folder. initTestCase() must set
 * the environment before facilities() reads it, and init() renews the runner, the folder, the
 * peer's state and the service locator before each row. Tests of the screen hand over the address
 * through registerDocument().
 */
#include "core/service_locator.h"
#include "platform/process_runner.h"
#include "services/config.h"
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

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QProcess>
#include <QSignalSpy>

#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// Lets QTest's data columns carry these enums; the macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(UpdateStatus)
Q_DECLARE_METATYPE(VersionCheckStatus)

namespace {

QByteArray contents(const QString& path)
{
    // A file that cannot be opened reads the same as an empty one. whatRunsIsWhatWasChecked()
    // counts on that for a marker nobody wrote.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    // Hidden and system entries are included so that a leftover partial file cannot go unnoticed.
    // A missing folder also gives an empty list, so tests that care whether the folder exists ask
    // for that separately.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Owner, group and others; Qt adds the current user's rights, which say nothing new here.
QFile::Permissions rights(const QString& path)
{
    return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// Mode 0700 in octal; openToRead below is 0755.
const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions openToRead = ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// As the program would say it, before the installer is even fetched.
const QString noAddressLine = QStringLiteral("Update refused: the installer's address must be https (plain http only on this machine), not %1");
// The argument is the reason given by the check, such as "not signed".
const QString doesNotHoldLine = QStringLiteral("Update refused: the installer does not hold: %1");

}  // namespace

// The installer is a Windows program. In its place a real process runs and ends with the
// exit code the test wants; what the updater asked to run, and the bytes of the file it holds
// open to run, are recorded. With `hold`, the "installer" keeps running until release().
class StandInRunner : public QObject, public ProcessRunner {
    Q_OBJECT
public:
    int exitCode = 0;
    bool hold = false;
    QStringList programs;
    QList<QStringList> arguments;
    QByteArray fileAtRun;
    // Taken during the run, because the folder may be gone by the time update() returns.
    QFile::Permissions folderRightsAtRun;

    // Records its arguments before it can suspend, so a test may wait for `programs` to grow and
    // then knows that the "installer" is running. The exit code comes from a real child process,
    // which makes the coroutine finish through the event loop.
    QCoro::Task<int> run(std::shared_ptr<OpenedProgram> program, QStringList programArguments) override
    {
        programs.append(program->path());
        arguments.append(programArguments);
        fileAtRun = program->bytes().toByteArray();
        folderRightsAtRun = rights(QFileInfo(program->path()).path());
        if (hold)
            co_await qCoro(this, &StandInRunner::released);
        // A real process that ends with the code asked for.
        QProcess process;
#ifdef Q_OS_WIN
        process.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("exit %1").arg(exitCode)});
#else
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit %1").arg(exitCode)});
#endif
        // Blocks until the child has started or failed to, so that the state read next means
        // something.
        process.waitForStarted();
        // A process that has already ended, or never started, sends no further finished(), and
        // waiting for it would hang.
        if (process.state() != QProcess::NotRunning)
            co_await qCoro(&process, &QProcess::finished);
        co_return process.exitCode();
    }

    // The signal is not remembered: sent before run() waits for it, it is lost. Call this only
    // after `programs` shows the run.
    void release()
    {
        emit released();
    }

signals:
    void released();
};

// Passes the installer after reading it through the file held open, as the real check does,
// then does what a process that can rename in the folder did: puts another file in the
// installer's place by its name.
struct SwapSeen {
    // What the check read through the open file, before the swap.
    QByteArray checked;
    // Tells whether the rename went through: expected on Linux, and expected to fail on Windows.
    bool isSwapped = false;
};

// The updater receives this object from a factory as a unique_ptr, so what it saw goes into a
// shared SwapSeen that the test can still read afterwards.
class SwapAfterCheck : public CodeSignature {
public:
    SwapAfterCheck(QString replacement, std::shared_ptr<SwapSeen> seen) : _replacement(std::move(replacement)), _seen(std::move(seen)) {}

    QCoro::Task<SignatureVerdict> verify(std::shared_ptr<const OpenedProgram> file, ExpectedInstaller) override
    {
        _seen->checked = file->bytes().toByteArray();
        // Staged in the same folder, so the rename stays within one file system and replaces the
        // name in a single step.
        const QString staged = file->path() + QStringLiteral(".swap");
        // QFile::copy() does not overwrite, so a leftover of that name would make the copy fail.
        QFile::remove(staged);
        QFile::copy(_replacement, staged);
        // The replacement must be executable. Otherwise the test would pass merely because the
        // other script could not start.
        QFile::setPermissions(staged, ownerOnly);
#ifdef Q_OS_WIN
        // The flag allows an existing target; without it the call would fail for that reason alone
        // and prove nothing about the open file.
        _seen->isSwapped = MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(staged).utf16()),
                                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(file->path()).utf16()),
                                       MOVEFILE_REPLACE_EXISTING);
#else
        // std::rename() replaces an existing file on POSIX systems, which QFile::rename() refuses
        // to do.
        _seen->isSwapped = std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(file->path()).constData()) == 0;
#endif
        // Does nothing after a successful rename; after a failed one it keeps the staged copy out
        // of the folder listing.
        QFile::remove(staged);
        // Passes whatever it was given, so that only the updater's handling of the open file
        // decides what runs.
        co_return SignatureVerdict{true, {}};
    }

private:
    QString _replacement;
    std::shared_ptr<SwapSeen> _seen;
};

class TestUpdater : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::unique_ptr<SignedInstallers> _installers;
    // Built on *_peer and declared after it, so it is destroyed first.
    std::unique_ptr<RemoteConfigFixture> _remote;
    QTemporaryDir _root;
    // Shared with the updater through facilities(): a test sets the exit code or the hold here and
    // later reads the record from the same object.
    std::shared_ptr<StandInRunner> _runner;

    QString folder() const { return _root.filePath(QStringLiteral("cache/exe")); }
    // The updater stores the download under this name whatever the address says; the peer serves
    // it as /installer.exe.
    QString installer() const { return QDir(folder()).filePath(QStringLiteral("tovanel_agent_desktop.exe")); }

    // The program's own facilities, from the settings, with only the process runner standing in.
    UpdaterFacilities facilities()
    {
        // The settings are read anew at each call. theDownloadCapSetting() and
        // aFolderOthersCanWriteIsRefused() change a variable around a single call and rely on
        // that.
        UpdaterFacilities facilities = UpdaterFacilities::platform();
        facilities.processRunner = _runner;
        return facilities;
    }

    QString fixture(const QString& name) const
    {
        if (name == "valid")
            return _installers->valid();
        if (name == "look-alike")
            return _installers->lookAlike();
        if (name == "older")
            return _installers->older();
        if (name == "unsigned")
            return _installers->unsignedImage();
        if (name == "byte changed")
            return _installers->byteChanged();
        if (name == "other publisher")
            return _installers->otherPublisher();
        // Any name not matched above ends here, a misspelt one included, so a new kind of
        // installer needs its own branch.
        return _installers->untrustedCa();
    }

    // Has the peer answer /installer.exe with this file and returns the address. An answer
    // scripted for the same path wins over the file, which is how the 404 and 500 cases work. With
    // `cutAfterBytes` the connection breaks after that many bytes.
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
        // The required version 2.0 is the one the other tests pass to update() directly, so the
        // valid installer satisfies it. This has to be registered before the view model gets its
        // event.
        ServiceLocator::instance().registerSingleton(
            _remote->loadedService({{"prod", QJsonObject{{"requiredVersion", "2.0"}, {"downloadPath", downloadPath}}}}));
    }

private slots:
    void initTestCase()
    {
        _peer = std::make_unique<Peer>();
        // The name has to equal the publisher set in the environment below, or even the valid
        // installer would be refused as a publisher mismatch.
        _installers = std::make_unique<SignedInstallers>(QStringLiteral("Tovanel Inc."));
        QVERIFY(_installers->isValid());
        _remote = std::make_unique<RemoteConfigFixture>(*_peer);
        QVERIFY(_remote->isValid());
        qputenv("TOVANEL_INSTALLER_FOLDER", folder().toUtf8());
        qputenv("TOVANEL_INSTALLER_PUBLISHER", "Tovanel Inc.");
        // Set for the whole run; tests that try other pins change their copy of the facilities
        // instead, or put this value back.
        qputenv("TOVANEL_INSTALLER_KEY_PINS", _installers->signerPin());
        qputenv("TOVANEL_TRUST_STORE_CA_FILE", _installers->caFile().toUtf8());
    }

    void init()
    {
        _peer->reset();
        // A new runner starts with exit code 0, no hold and an empty record, so nothing carries
        // over from the previous row.
        _runner = std::make_shared<StandInRunner>();
        // plainHttpOnlyToThisMachine() goes further than an empty folder: it checks that a refused
        // update did not create one.
        QDir(folder()).removeRecursively();
        // Drops a document registered by an earlier test; the "no service" case of
        // updateFailures() needs the locator empty.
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
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << dont << "";
        // As text "1.2.10" sorts before "1.2.9"; as numbers 10 is above 9, so an update is needed.
        QTest::newRow("numbers, not text") << "1.2.10"
                                           << "1.2.9" << need << "";
        QTest::newRow("shorter required filled with zeros") << "1.2"
                                                            << "1.2.0" << dont << "";
        QTest::newRow("shorter installed filled with zeros") << "1.2.0.1"
                                                             << "1.2" << need << "";
        QTest::newRow("major ahead") << "2"
                                     << "1.9.9" << need << "";
        // The second pieces decide, 3 against 10, though as text "3" would come after "10".
        QTest::newRow("1.3.0 against 1.10.0") << "1.3.0"
                                              << "1.10.0" << dont << "";
        QTest::newRow("installed newer") << "1.0.0"
                                         << "1.0.1" << dont << "";
        // Pieces are cut at the dots alone, giving "1", "2" and "3-beta"; the last is no integer,
        // and the check fails rather than guess.
        QTest::newRow("pre-release suffix")
            << "1.2.3-beta"
            << "1.0.0" << failed
            << R"(Error checking for updates: the required version "1.2.3-beta" has a piece that is not an integer: "3-beta")";
        // An empty string still counts as one piece, an empty one, so it fails instead of being
        // read as version 0.
        QTest::newRow("empty required") << ""
                                        << "1.0.0" << failed
                                        << R"(Error checking for updates: the required version "" has a piece that is not an integer: "")";
        QTest::newRow("two dots") << "1..2"
                                  << "1.0.0" << failed
                                  << R"(Error checking for updates: the required version "1..2" has a piece that is not an integer: "")";
        QTest::newRow("trailing dot") << "1.2."
                                      << "1.0.0" << failed
                                      << R"(Error checking for updates: the required version "1.2." has a piece that is not an integer: "")";
        // The required version is sound here, so the message has to name the installed one.
        QTest::newRow("no installed version")
            << "1.0"
            << "" << failed << R"(Error checking for updates: the installed version "" has a piece that is not an integer: "")";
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
        // ignoreMessage() does more than silence the line: the test fails if exactly this text
        // never appears.
        if (!line.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, line.toUtf8());
        QCOMPARE(awaitTask(updater.checkVersion(required)), expected);
    }

    // Verified before it runs; run silently; decided by the exit code.
    void installers_data()
    {
        // The refusal column holds the check's words, and `runs` says whether the runner may be
        // reached at all. A refused installer must end as failed without starting.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<UpdateStatus>("expected");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("refusal");  // the check's words on the console line
        QTest::newRow("valid, exit 0") << "valid" << 0 << UpdateStatus::done << true << "";
        QTest::newRow("valid, exit 3") << "valid" << 3 << UpdateStatus::failed << true << "";
        QTest::newRow("valid, exit 1") << "valid" << 1 << UpdateStatus::failed << true << "";
        // Exit codes 2 and 5 count as cancelled, 0 as done, and the others tried here, 1 and 3, as
        // failed.
        QTest::newRow("valid, exit 2") << "valid" << 2 << UpdateStatus::canceled << true << "";
        QTest::newRow("valid, exit 5") << "valid" << 5 << UpdateStatus::canceled << true << "";
        // The refused rows keep exit code 0: if such an installer ran after all, the result would
        // be done and the row would fail.
        QTest::newRow("unsigned") << "unsigned" << 0 << UpdateStatus::failed << false << "not signed";
        QTest::newRow("one byte changed") << "byte changed" << 0 << UpdateStatus::failed << false << "image hash mismatch";
        QTest::newRow("another publisher") << "other publisher" << 0 << UpdateStatus::failed << false << "publisher mismatch";
        // The certificate carries the right name, so a comparison of names would accept it; the
        // pinned key is what gives it away.
        QTest::newRow("the publisher's name on another key") << "look-alike" << 0 << UpdateStatus::failed << false << "signer key not pinned";
        QTest::newRow("untrusted CA") << "untrusted CA" << 0 << UpdateStatus::failed << false << "certificate chain not trusted";
        // Refused for its version alone, which is held against the 2.0 that the test passes to
        // update().
        QTest::newRow("older than required") << "older" << 0 << UpdateStatus::failed << false << "older than the required version";
    }

    void installers()
    {
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        QFETCH(UpdateStatus, expected);
        QFETCH(bool, runs);
        QFETCH(QString, refusal);
        _runner->exitCode = exitCode;
        const QString address = serve(fixture(file));
        UpdaterService updater(facilities());
        if (!refusal.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(doesNotHoldLine.arg(refusal)));

        QCOMPARE(awaitTask(updater.update(address, "2.0")), expected);

        // The runner must get the file by its full path in the configured folder, and just once.
        QCOMPARE(_runner->programs, runs ? QStringList{installer()} : QStringList{});
        if (runs) {
            QCOMPARE(_runner->arguments, QList<QStringList>{QStringList{QStringLiteral("/S")}});
            // The runner's bytes came through the file held open, the expected ones from the
            // fixture on disk, so the download arrived whole and unchanged.
            QCOMPARE(_runner->fileAtRun, contents(fixture(file)));
        }
        // Whatever the outcome, the configured folder stays and what the program wrote in it
        // goes: a failed or cancelled installer is fetched again, not trusted where it lies.
        QCOMPARE(entries(folder()), QStringList{});
        const QJsonArray requests = _peer->requests();
        // A single request, so a refused or failed installer is not fetched again within the same
        // call.
        QCOMPARE(requests.size(), 1);
        // The download must not carry the user's token to the host that serves the installer.
        QCOMPARE(recordedHeader(requests[0], "authorization"), QJsonValue(QJsonValue::Null));
    }

    // https anywhere; plain http to this machine only, where tests and the demo serve.
    void downloadAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://downloads.tovanel.com/setup.exe" << true;
        QTest::newRow("https on loopback") << "https://127.0.0.1:8443/setup.exe" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/setup.exe" << true;
        QTest::newRow("http on another loopback address") << "http://127.0.0.2/setup.exe" << true;
        QTest::newRow("http on ::1") << "http://[::1]:8080/setup.exe" << true;
        QTest::newRow("http on localhost") << "http://localhost:8080/setup.exe" << true;
        // Host names are compared without regard to case.
        QTest::newRow("http on LOCALHOST") << "http://LOCALHOST:8080/setup.exe" << true;
        QTest::newRow("http elsewhere") << "http://downloads.tovanel.com/setup.exe" << false;
        // A comparison by prefix would let this one and the next through; the host has to match as
        // a whole.
        QTest::newRow("http on a name that starts like localhost") << "http://localhost.tovanel.com/setup.exe" << false;
        QTest::newRow("http on a name that starts like 127.0.0.1") << "http://127.0.0.1.tovanel.com/setup.exe" << false;
        QTest::newRow("http on a private address") << "http://192.168.0.10/setup.exe" << false;
        QTest::newRow("http on 0.0.0.0") << "http://0.0.0.0:8080/setup.exe" << false;
        QTest::newRow("a local file") << "file:///tmp/setup.exe" << false;
        // Being on this machine excuses plain http alone, not other schemes.
        QTest::newRow("ftp on loopback") << "ftp://127.0.0.1/setup.exe" << false;
        // Without a scheme QUrl reads the whole text as a path, so there is neither scheme nor
        // host to accept.
        QTest::newRow("no scheme") << "downloads.tovanel.com/setup.exe" << false;
        QTest::newRow("https without a host") << "https:///setup.exe" << false;
        QTest::newRow("empty") << "" << false;
    }

    void downloadAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(UpdaterService::isAllowedDownloadAddress(QUrl(address)), allowed);
    }

    // Refused before anything is fetched or written. 0.0.0.0 is no loopback address by name,
    // yet Linux connects it to this machine: a download that should not happen reaches the
    // peer, where the test sees it. A loopback address by name is fetched as usual.
    void plainHttpOnlyToThisMachine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
        QTest::newRow("localhost") << "localhost" << true;
    }

    void plainHttpOnlyToThisMachine()
    {
        QFETCH(QString, host);
        QFETCH(bool, fetched);
        QUrl address(serve(_installers->valid()));
        // Port and path stay, so the address still leads to the served file. The refusal line
        // names scheme, host and port, without the path.
        address.setHost(host);
        if (!fetched)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(noAddressLine.arg(QStringLiteral("http://%1:%2").arg(host).arg(address.port()))));
        UpdaterService updater(facilities());

        QCOMPARE(awaitTask(updater.update(address.toString(), "2.0")), fetched ? UpdateStatus::done : UpdateStatus::failed);

        QCOMPARE(_peer->requests().size(), fetched ? 1 : 0);
        QCOMPARE(_runner->programs.size(), fetched ? 1 : 0);
        // init() removed the folder, so its absence shows that the refusal came before the updater
        // prepared a place for the file.
        if (!fetched)
            QVERIFY(!QFileInfo::exists(folder()));
    }

    // Without a pin nothing can be trusted, so nothing is fetched.
    void noPinRefusesEveryInstaller()
    {
        UpdaterFacilities unpinned = facilities();
        unpinned.keyPins.clear();
        QTest::ignoreMessage(QtWarningMsg, "Update refused: INSTALLER_KEY_PINS names no key of the publisher, so no installer is trusted");
        QCOMPARE(awaitTask(UpdaterService(unpinned).update(serve(_installers->valid()), "2.0")), UpdateStatus::failed);
        // The address and the installer are both good, so it is the missing pin alone that keeps
        // the peer from being asked.
        QCOMPARE(_peer->requests().size(), 0);
        QVERIFY(_runner->programs.isEmpty());
    }

    void theKeyPinsSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArrayList>("pins");  // base64, as read
        QTest::addColumn<QStringList>("leftOut");
        const QByteArray pin = _installers->signerPin();
        // 32 bytes is the length of a SHA-256 hash and gives 44 base64 characters, the last of
        // them "=".
        const QByteArray another = QByteArray(32, 'k').toBase64();
        const QString sha1 = QString::fromLatin1(QByteArray(20, 'k').toBase64());
        // 64 hexadecimal digits are also legal base64 characters, but decode to 48 bytes. The
        // length therefore has to be checked as well as the alphabet.
        const QString hex = QString::fromLatin1(QByteArray(32, 'k').toHex());
        QTest::newRow("one") << QString(pin) << QByteArrayList{pin} << QStringList{};
        QTest::newRow("two, spaced, for a key that rotates") << QString(pin + ", " + another) << QByteArrayList{pin, another} << QStringList{};
        // The empty piece after the comma is passed over without a warning, unlike an entry that
        // cannot be read.
        QTest::newRow("trailing comma") << QString(pin + ",") << QByteArrayList{pin} << QStringList{};
        // One bad entry does not spoil the rest: it is reported and the good pin still counts.
        QTest::newRow("not base64 beside a good one") << QString("not a pin!," + pin) << QByteArrayList{pin} << QStringList{"not a pin!"};
        QTest::newRow("a SHA-1 hash") << sha1 << QByteArrayList{} << QStringList{sha1};
        // Cuts the closing "=". The entry is refused although the remaining 43 characters still
        // spell the same hash.
        QTest::newRow("without its padding") << QString(pin.chopped(1)) << QByteArrayList{} << QStringList{QString(pin.chopped(1))};
        QTest::newRow("hexadecimal") << hex << QByteArrayList{} << QStringList{hex};
    }

    void theKeyPinsSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArrayList, pins);
        QFETCH(QStringList, leftOut);
        for (const QString& entry : leftOut)
            QTest::ignoreMessage(
                QtWarningMsg, qPrintable(QStringLiteral("INSTALLER_KEY_PINS: \"%1\" is not a base64 SHA-256 hash; it pins no key").arg(entry)));
        QByteArrayList read;
        // Encoded again so that a failed comparison prints readable pins. The order of the setting
        // is expected to be kept.
        for (const QByteArray& hash : UpdaterService::readKeyPins(setting))
            read.append(hash.toBase64());
        QCOMPARE(read, pins);
    }

    // The test build trusts the key it signs its test installers with, and no other.
    void theTestBuildPinsItsOwnSigningKey()
    {
#ifndef TOVANEL_TEST_SIGNING_DIR
        QSKIP("this build makes no test signing key (TOVANEL_TEST_SIGNING)");
#else
        // initTestCase() put a pin in the environment, which would stand in for the built-in one.
        // It is taken away for this one reading.
        const QByteArray override = qgetenv("TOVANEL_INSTALLER_KEY_PINS");
        qunsetenv("TOVANEL_INSTALLER_KEY_PINS");
        const QString builtIn = Config::setting(QStringLiteral("INSTALLER_KEY_PINS"));
        // Put back before the first check, because a failing QVERIFY or QCOMPARE returns at once
        // and later tests need the variable.
        qputenv("TOVANEL_INSTALLER_KEY_PINS", override);
        const QByteArray pin = SignedInstallers::pinOf(QStringLiteral(TOVANEL_TEST_SIGNING_DIR "/signer.pem"), _root.path());
        QVERIFY(!pin.isEmpty());
        QCOMPARE(builtIn.toLatin1(), pin);
#endif
    }

    // Only what the program wrote is deleted. Its own folder is owner-only while the
    // installer runs from it, and goes when nothing else is left; a folder the user configured
    // keeps its rights and everything else in it.
    void onlyTheProgramsFilesAreDeleted_data()
    {
        // `exists` says whether the folder is there before the update, and `folderStays` whether
        // it must be there afterwards. An own folder goes when it ends up empty; a configured one
        // stays even if the updater had to create it.
        QTest::addColumn<bool>("isOwn");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("withAnotherFile");
        QTest::addColumn<bool>("folderStays");
        QTest::newRow("the program's own folder") << true << true << false << false;
        QTest::newRow("the program's own folder, made now") << true << false << false << false;
        QTest::newRow("the program's own folder with another file") << true << true << true << true;
        QTest::newRow("a configured folder with the user's file") << false << true << true << true;
        QTest::newRow("a configured folder, made now") << false << false << false << true;
    }

    void onlyTheProgramsFilesAreDeleted()
    {
        QFETCH(bool, isOwn);
        QFETCH(bool, exists);
        QFETCH(bool, withAnotherFile);
        QFETCH(bool, folderStays);
        const QString where = _root.filePath(isOwn ? QStringLiteral("cache/own") : QStringLiteral("Downloads"));
        // The rows share these two paths, so what the previous row left behind is cleared first.
        QDir(where).removeRecursively();
        const QString usersFile = QDir(where).filePath(QStringLiteral("report.pdf"));
        if (exists) {
            QVERIFY(QDir().mkpath(where));
            // Starts wide open on purpose, so that tightened rights can be told from rights left
            // alone.
            QVERIFY(QFile::setPermissions(where, openToRead));
        }
        if (withAnotherFile) {
            QFile file(usersFile);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the user's") > 0);
        }
        UpdaterFacilities chosen = facilities();
        chosen.installerFolder = where;
        chosen.isOwnFolder = isOwn;

        QCOMPARE(awaitTask(UpdaterService(chosen).update(serve(_installers->valid()), "2.0")), UpdateStatus::done);

        QCOMPARE(_runner->programs, QStringList{QDir(where).filePath(QStringLiteral("tovanel_agent_desktop.exe"))});
        // Owner-only is expected for the program's own folder and for one it just created. The
        // configured folder that existed, with isOwn false and exists true, must still be open to
        // read.
        if (filesCanBeOwnerOnly)
            QCOMPARE(_runner->folderRightsAtRun, isOwn || !exists ? ownerOnly : openToRead);
        QCOMPARE(QFileInfo::exists(where), folderStays);
        if (folderStays)
            QCOMPARE(entries(where), withAnotherFile ? QStringList{QStringLiteral("report.pdf")} : QStringList{});
        if (withAnotherFile)
            QCOMPARE(contents(usersFile), QByteArray("the user's"));
        // Looks again after the clean-up: rights that were changed only for the run and then
        // restored, or the reverse, would show here.
        if (filesCanBeOwnerOnly && folderStays)
            QCOMPARE(rights(where), isOwn || !exists ? ownerOnly : openToRead);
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
        // Only the "cut" case stops after 600 bytes; the others serve the whole file and spoil the
        // answer in the branches below.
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
        // An older file is planted under the very name the updater uses. It must be gone after the
        // failure, so that it cannot be taken for the new download.
        QFile earlier(installer());
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("an earlier installer") > 0);
        // Closed before the update so that the bytes are written out and, on Windows, the open
        // handle does not get in the way of its removal.
        earlier.close();

        UpdaterService updater(limited);
        QCOMPARE(awaitTask(updater.update(address, "2.0")), UpdateStatus::failed);

        QVERIFY(_runner->programs.isEmpty());
        QCOMPARE(entries(folder()), QStringList{});
    }

    void theDownloadCapSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<qint64>("cap");
        const qint64 fallback = UpdaterFacilities::defaultMaxDownloadBytes;
        QTest::newRow("a number") << "1000" << qint64(1000);
        // The text has to be a number from end to end; the leading 512 is not picked out.
        QTest::newRow("words") << "512MiB" << fallback;
#ifndef Q_OS_WIN  // where a variable set to "" is no variable at all
        QTest::newRow("empty") << "" << fallback;
#endif
        QTest::newRow("zero") << "0" << fallback;
        QTest::newRow("negative") << "-1" << fallback;
        // Too large for a qint64, so it falls back like a word instead of wrapping round or being
        // clipped.
        QTest::newRow("past 64 bits") << "99999999999999999999" << fallback;
    }

    void theDownloadCapSetting()
    {
        QFETCH(QString, setting);
        QFETCH(qint64, cap);
        qputenv("TOVANEL_INSTALLER_MAX_BYTES", setting.toUtf8());
        // toLongLong() gives 0 for text it cannot read and for overflow. So "512MiB" gives 0,
        // which differs from the default cap, and the warning is expected; "1000" equals its cap,
        // and none is.
        if (cap != qint64(setting.toLongLong()))
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("INSTALLER_MAX_BYTES \"%1\" is not a positive number; "
                                                                         "the default cap of 536870912 bytes applies")
                                                              .arg(setting)));
        const qint64 read = facilities().maxDownloadBytes;
        // Unset before the comparison, since a failing QCOMPARE returns and would leave the odd
        // cap to the tests that follow.
        qunsetenv("TOVANEL_INSTALLER_MAX_BYTES");
        QCOMPARE(read, cap);
    }

    // Here the real runner meets a signed installer that no system here can start (on Windows
    // the x86 test image would run, and only return).
    void anInstallerThatCannotStartFails()
    {
        UpdaterFacilities real = facilities();
        real.processRunner = ProcessRunner::create();
        UpdaterService updater(real);
        QCOMPARE(awaitTask(updater.update(serve(_installers->forAnotherMachine()), "2.0")), UpdateStatus::failed);
        // A start that fails must be cleaned up like a finished run.
        QCOMPARE(entries(folder()), QStringList{});
    }

    // A process that renames another program over the installer between its check and its
    // start. On Linux the program starts from the descriptor that was checked, so the checked
    // script runs and the other never does, and the other is not deleted either, being no file
    // of ours; on Windows the installer held open cannot be renamed over at all.
    void whatRunsIsWhatWasChecked()
    {
        const QString marker = _root.filePath(QStringLiteral("ran"));
        // The scripts append to the marker, so one from an earlier run would add to the count.
        QFile::remove(marker);
        // Writes a small shell script that appends its word to the marker, so the marker tells
        // which script ran and how often. Returns an empty name if the file could not be written.
        const auto script = [&](const QString& name, const QByteArray& word) {
            QFile file(_root.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\necho " + word + " >> '" + QFile::encodeName(marker) + "'\n") <= 0)
                return QString();
            return file.fileName();
        };
#ifdef Q_OS_WIN
        // A program Windows starts: the test image, which only returns.
        const QString served = _installers->valid();
#else
        const QString served = script(QStringLiteral("checked.sh"), "checked");
#endif
        const QString other = script(QStringLiteral("other.sh"), "other");
        QVERIFY(!served.isEmpty() && !other.isEmpty());
        const auto swapper = std::make_shared<SwapSeen>();
        UpdaterFacilities real = facilities();
        real.processRunner = ProcessRunner::create();
        // The factory keeps its own copies of the path and of the shared record; the updater calls
        // it when it needs a check.
        real.codeSignature = [other, swapper] { return std::make_unique<SwapAfterCheck>(other, swapper); };

#ifdef Q_OS_WIN
        awaitTask(UpdaterService(real).update(serve(served), "2.0"));
        // The outcome of the update is not compared here; what counts is that the rename failed
        // and the folder was emptied.
        QVERIFY(!swapper->isSwapped);
        QCOMPARE(entries(folder()), QStringList{});
#else
        // The file now under the installer's name is not the one the updater wrote, so it leaves
        // it in place and says so once.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Update: the installer could not be removed from %1").arg(folder())));
        QCOMPARE(awaitTask(UpdaterService(real).update(serve(served), "2.0")), UpdateStatus::done);
        QVERIFY(swapper->isSwapped);
        // Exactly one line: the checked script ran, and ran once.
        QCOMPARE(contents(marker), QByteArray("checked\n"));
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("tovanel_agent_desktop.exe")});
        // The replacement is still there with its own bytes, neither deleted nor overwritten.
        QCOMPARE(contents(installer()), contents(other));
#endif
        QCOMPARE(swapper->checked, contents(served));
        // On Windows no script runs and the marker is missing, which reads as empty, so the check
        // holds there too.
        QVERIFY(!contents(marker).contains("other"));
    }

    // A configured folder where another account can rename files is refused before anything
    // is fetched, with the failure screen and one console line. Others may add files to a
    // sticky folder of the user's but never rename or delete ours, so it is used.
    void aFolderOthersCanWriteIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ownedByAnother");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the user's, open to read") << 0755 << false << false;
        // In a sticky folder only a file's owner, the folder's owner and root may rename or delete
        // it, so write access for all does no harm here.
        QTest::newRow("the user's, sticky, open to write") << 01777 << false << false;
        QTest::newRow("open to write for all") << 0777 << false << true;
        QTest::newRow("open to write for the group") << 0775 << false << true;
        // Nobody but the owner can write here, yet that owner is another account and could rename
        // the installer.
        QTest::newRow("another user's") << 0755 << true << true;
        // The sticky bit does not bind the folder's own owner, so it does not help when that is
        // someone else.
        QTest::newRow("another user's, sticky, open to write") << 01777 << true << true;
    }

    void aFolderOthersCanWriteIsRefused()
    {
#ifdef Q_OS_WIN
        QSKIP("the folder's rights are read from its ACL on Windows, which Wine makes up from the Linux mode");
#else
        QFETCH(int, mode);
        QFETCH(bool, ownedByAnother);
        QFETCH(bool, refused);
        if (ownedByAnother && ::geteuid() != 0)
            QSKIP("giving a folder to another user takes root");
        const QString shared = _root.filePath(QStringLiteral("shared"));
        QDir(shared).removeRecursively();
        QVERIFY(QDir().mkpath(shared));
        if (ownedByAnother)
            QCOMPARE(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
        // mkpath() is subject to the umask; chmod() sets exactly the mode of the row, sticky bit
        // included.
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), mode_t(mode)), 0);
        qputenv("TOVANEL_INSTALLER_FOLDER", QFile::encodeName(shared));
        UpdaterFacilities configured = facilities();
        // The shared folder was needed for the one facilities() call above; the usual folder is
        // put back before any check can return early.
        qputenv("TOVANEL_INSTALLER_FOLDER", QFile::encodeName(folder()));
        registerDocument(serve(_installers->valid()));
        int ended = 0;
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(configured), [&] { ++ended; });
        UpdateView view(&viewModel);
        if (refused)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Update refused: other users can write to the installer folder %1").arg(shared)));

        viewModel.add(UpdateEvent{});
        // A refusal ends in a new status, whereas a success publishes none and only calls the
        // callback, so the wait has to accept either.
        QTRY_VERIFY(viewModel.state()->status != UpdateStatus::loading || ended == 1);

        QCOMPARE(ended, refused ? 0 : 1);
        if (refused) {
            QCOMPARE(view.result()->text(), QStringLiteral("업데이트 실패: 오류가 발생했습니다."));
            // The peer may have been asked for other things, so the check rules out the
            // installer's path rather than any request.
            for (const QJsonValue& request : _peer->requests())
                QVERIFY(request[QStringLiteral("path")] != QStringLiteral("/installer.exe"));
            QVERIFY(_runner->programs.isEmpty());
        }
        QCOMPARE(entries(shared), QStringList{});
        // The updater must not take the folder over either: its owner is the same as before.
        QCOMPARE(int(QFileInfo(shared).ownerId()), ownedByAnother ? 65534 : int(::geteuid()));
#endif
    }

    // A server that stops sending ends the download once nothing came for the transfer
    // time-out (30 s in the program, a fraction here), on the failure screen.
    void aStalledDownloadEnds_data()
    {
        QTest::addColumn<bool>("midway");
        QTest::newRow("before the answer") << false;
        QTest::newRow("midway through the file") << true;
    }

    void aStalledDownloadEnds()
    {
        QFETCH(bool, midway);
        // Midway, the peer sends 600 bytes and then goes silent; otherwise it holds back the whole
        // answer for 600000 ms, ten minutes. In neither case does the peer end the download within
        // the test.
        if (midway)
            _peer->control("POST", "files",
                           {{"path", "/installer.exe"}, {"file", host_tools::hostPath(_installers->valid())}, {"stallAfterBytes", 600}});
        else
            _peer->script("GET", "/installer.exe", {{"status", 200}, {"rawBody", "late"}, {"delayMs", 600000}});
        registerDocument(_peer->baseUrl() + "installer.exe");
        UpdaterFacilities impatient = facilities();
        // Short enough to expire within the five seconds QTRY_COMPARE waits by default, which the
        // program's own 30 s would not.
        impatient.transferTimeout = std::chrono::milliseconds(300);
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(impatient), [] { QFAIL("the program must not end"); });
        UpdateView view(&viewModel);

        viewModel.add(UpdateEvent{});
        QTRY_COMPARE(viewModel.state()->status, UpdateStatus::failed);

        QCOMPARE(view.result()->text(), QStringLiteral("업데이트 실패: 오류가 발생했습니다."));
        QVERIFY(_runner->programs.isEmpty());
        // The bytes that came before the stall are removed as well.
        QCOMPARE(entries(folder()), QStringList{});
    }

    // Every hop of a redirect is put to the address rule before it is followed: one off the
    // rule is never connected to (0.0.0.0 would reach the peer on Linux, which would see it).
    void redirects_data()
    {
        QTest::addColumn<QString>("location");  // %1: the peer's port
        QTest::addColumn<bool>("followed");
        QTest::newRow("another path on loopback") << "http://127.0.0.1:%1/moved.exe" << true;
        // Resolved against the address that sent the redirect, so it stays on the peer.
        QTest::newRow("a relative path") << "/moved.exe" << true;
        QTest::newRow("localhost") << "http://localhost:%1/moved.exe" << true;
        QTest::newRow("plain http elsewhere") << "http://updates.example.com/moved.exe" << false;
        QTest::newRow("plain http to 0.0.0.0") << "http://0.0.0.0:%1/moved.exe" << false;
    }

    void redirects()
    {
        QFETCH(QString, location);
        QFETCH(bool, followed);
        // The port is known only once the peer runs, so the rows carry a placeholder. Rows without
        // one pass through unchanged.
        location.replace(QStringLiteral("%1"), QString::number(_peer->port()));
        _peer->control("POST", "files", {{"path", "/moved.exe"}, {"file", host_tools::hostPath(_installers->valid())}});
        _peer->script("GET", "/installer.exe", {{"status", 302}, {"headers", QJsonObject{{"location", location}}}});
        if (!followed) {
            const QUrl target(location);
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Update refused: the installer's address redirects to %1, which must be "
                                                           "https (plain http only on this machine) and never from https to http")
                                                .arg(target.adjusted(QUrl::RemovePath).toString())));
        }

        QCOMPARE(awaitTask(UpdaterService(facilities()).update(_peer->baseUrl() + "installer.exe", "2.0")),
                 followed ? UpdateStatus::done : UpdateStatus::failed);

        QStringList paths;
        for (const QJsonValue& request : _peer->requests())
            paths << request[QStringLiteral("path")].toString();
        // The first address is asked for in both cases; a hop that is refused must leave no second
        // request.
        QCOMPARE(paths, followed ? QStringList({"/installer.exe", "/moved.exe"}) : QStringList({"/installer.exe"}));
        QCOMPARE(_runner->programs.size(), followed ? 1 : 0);
        QCOMPARE(entries(folder()), QStringList{});
    }

    // The hop rule where no peer can show it: https never gives way to plain http, not even on
    // this machine, as Qt's NoLessSafeRedirectPolicy kept it.
    void redirectHops_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https to https") << "https://downloads.tovanel.com/a.exe"
                                        << "https://cdn.tovanel.com/a.exe" << true;
        QTest::newRow("loopback http to https") << "http://127.0.0.1/a.exe"
                                                << "https://cdn.tovanel.com/a.exe" << true;
        // Loopback http is accepted as a starting address, so it is the step down from https that
        // is refused here.
        QTest::newRow("https to loopback http") << "https://downloads.tovanel.com/a.exe"
                                                << "http://127.0.0.1/a.exe" << false;
        QTest::newRow("https to a local file") << "https://downloads.tovanel.com/a.exe"
                                               << "file:///tmp/a.exe" << false;
    }

    void redirectHops()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(UpdaterService::isAllowedRedirect(QUrl(from), QUrl(to)), allowed);
    }

    void theInstallButtonShowsASpinnerWhileTheInstallerRuns()
    {
        registerDocument(serve(_installers->valid()));
        _runner->hold = true;
        // Code 2 is one the updater reports as cancelled, which leads to the message checked
        // further down.
        _runner->exitCode = 2;
        int ended = 0;
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(facilities()), [&] { ++ended; });
        UpdateView view(&viewModel);
        view.resize(486, 611);
        view.show();
        // Forces the layout to be computed now; otherwise the geometry taken as the reference
        // could still be the one from before it.
        view.layout()->activate();
        const QRect buttonBefore = view.button()->geometry();
        QVERIFY(view.button()->isEnabled());
        QCOMPARE(view.result()->text(), QString());

        QTest::mouseClick(view.button(), Qt::LeftButton);
        // Checked without waiting: the state must change within the click, or a second click could
        // slip in.
        QCOMPARE(viewModel.state()->status, UpdateStatus::loading);
        QVERIFY(!view.button()->isEnabled());
        QVERIFY(view.button()->isSpinnerShown());
        // Once the run is recorded, the runner is already waiting for release(), so the signal
        // sent below cannot be lost.
        QTRY_COMPARE(_runner->programs.size(), 1);
        // Presses the disabled button while the installer is held. Neither a second run nor, as
        // counted at the end, a second download may follow.
        QTest::mouseClick(view.button(), Qt::LeftButton);
        QCOMPARE(_runner->programs.size(), 1);
        QVERIFY(view.button()->isSpinnerShown());

        _runner->release();
        // The view model shows a cancelled installation under the status failed; the message is
        // what tells the two apart.
        QTRY_COMPARE(viewModel.state()->status, UpdateStatus::failed);
        QVERIFY(view.result()->isVisible());
        QCOMPARE(view.result()->text(), QStringLiteral("업데이트 취소:\n설치하기를 취소하였습니다."));
        // The two-line message fits the room kept for it: nothing above it moves.
        QCoreApplication::processEvents();
        view.layout()->activate();
        QCOMPARE(view.button()->geometry(), buttonBefore);
        QVERIFY(view.button()->isEnabled());
        QVERIFY(!view.button()->isSpinnerShown());
        // A cancelled installation leaves the program running.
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
        QTest::newRow("404") << "404"
                             << "업데이트 실패: 오류가 발생했습니다.";
        QTest::newRow("installer exit code 1") << "exit 1"
                                               << "업데이트 실패: 오류가 발생했습니다.";
        // A service is registered but holds no document, so its own error text follows the prefix.
        QTest::newRow("no document loaded") << "no document"
                                            << "업데이트 중 오류 발생: the remote version document has not been loaded";
        // Ends after the prefix: the test compares beginnings, so the wording of this error is
        // left open.
        QTest::newRow("no remote config registered") << "no service"
                                                     << "업데이트 중 오류 발생: ";
    }

    void updateFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // "no service" matches neither branch and leaves the locator as init() emptied it.
        if (kind == "no document")
            ServiceLocator::instance().registerSingleton(std::make_shared<RemoteConfigService>());
        else if (kind != "no service")
            registerDocument(serve(_installers->valid()));
        if (kind == "404")
            _peer->scriptJson("GET", "/installer.exe", 404, QJsonObject{});
        // Matters to the "exit 1" row alone; the other kinds fail before the runner is reached.
        _runner->exitCode = 1;
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(facilities()), [] { QFAIL("the program must not end"); });
        UpdateView view(&viewModel);

        viewModel.add(UpdateEvent{});
        QTRY_COMPARE(viewModel.state()->status, UpdateStatus::failed);
        QVERIFY(viewModel.state()->message->startsWith(message));
        // The label must show the whole message, including any part beyond the compared beginning.
        QCOMPARE(view.result()->text(), *viewModel.state()->message);
        QVERIFY(!view.result()->isHidden());
        QVERIFY(view.button()->isEnabled());
    }

    void aSuccessfulInstallationEndsTheProgram()
    {
        registerDocument(serve(_installers->valid()));
        int ended = 0;
        UpdateViewModel viewModel(std::make_shared<UpdaterService>(facilities()), [&] { ++ended; });
        // Set up before the event is added, so that the change to loading is counted.
        QSignalSpy published(&viewModel, &ViewModelBase::stateChanged);
        viewModel.add(UpdateEvent{});
        QTRY_COMPARE(ended, 1);
        QCOMPARE(published.size(), 1);  // loading, and nothing after it
        // The installer is removed before the program ends; nothing would be left to do it
        // afterwards.
        QVERIFY(!QFileInfo::exists(installer()));
    }
};

TOVANEL_TEST_MAIN(TestUpdater)
#include "test_updater.moc"
