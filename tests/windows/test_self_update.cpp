#include "platform/keychain_secret_store.h"
#include "platform/log_folder.h"
#include "platform/package_info.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/host_tools.h"
#include "support/peer.h"
#include "support/remote_config_fixture.h"
#include "support/running_program.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <windows.h>
#include <tlhelp32.h>

namespace {

const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString uninstallKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tovanel_agent_desktop");

// The signed installers scripts/windows test makes from this build (version 1.0.0, and 2.0.0
// from the same sources) and the root their signer's certificate comes from.
const QString schemeKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\tovanel-agent");
const QString appIdKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\AppUserModelId\\com.tovanel.AgentDesktop");

QString installers(const QString& name)
{
    return QDir(qEnvironmentVariable("TOVANEL_TEST_INSTALLERS")).filePath(name);
}

QString installFolder()
{
    return QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("Programs/tovanel_agent_desktop"));
}

QString installedExecutable(const QString& version)
{
    return QDir(installFolder()).filePath(QStringLiteral("app-%1/tovanel_agent_desktop.exe").arg(version));
}

// The product version written into an executable's version information.
QString productVersion(const QString& executable)
{
    const std::wstring path = QDir::toNativeSeparators(executable).toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    QByteArray data(int(size), '\0');
    if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.constData(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return {};
    return QStringLiteral("%1.%2.%3")
        .arg(HIWORD(info->dwProductVersionMS))
        .arg(LOWORD(info->dwProductVersionMS))
        .arg(HIWORD(info->dwProductVersionLS));
}

// Every running copy of the program, among them the one an installer started, which this
// test holds no handle to.
void endInstalledCopies()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (QString::fromWCharArray(entry.szExeFile).compare(QStringLiteral("tovanel_agent_desktop.exe"), Qt::CaseInsensitive) != 0)
            continue;
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

int runInstaller(const QString& installer, const QStringList& arguments)
{
    QProcess process;
    process.start(installer, arguments);
    if (!process.waitForFinished(120000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Runs the uninstaller in place and waits for it (by default it copies itself away and
// returns at once).
void uninstall()
{
    const QString uninstaller = QDir(installFolder()).filePath(QStringLiteral("uninstall.exe"));
    if (QFileInfo::exists(uninstaller))
        runInstaller(uninstaller, {QStringLiteral("/S"), QStringLiteral("_?=") + QDir::toNativeSeparators(installFolder())});
}

// As on a PC where the program was never installed; the uninstaller run in place leaves
// itself behind. Wine may still hold the uninstaller's image a moment after it has ended: a
// folder left with uninstall.exe in it would make the next installation an update, which
// starts a copy of its own.
bool removeInstallation()
{
    endInstalledCopies();
    uninstall();
    return QTest::qWaitFor([] { return QDir(installFolder()).removeRecursively(); }, 10000);
}

QString agentLog()
{
    return QDir(logFolder()).filePath(QStringLiteral("agent.log"));
}

qint64 agentLogSize()
{
    return QFileInfo(agentLog()).size();
}

// The programs of this test are windowed: what they print goes to the log only.
QByteArray agentLogSince(qint64 size)
{
    QFile file(agentLog());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("(no log)");
    file.seek(file.size() >= size ? size : 0);
    return file.readAll();
}

}  // namespace

// The self-update closed for real: version 1, installed by its signed installer, finds that
// version 2 is required, downloads version 2's signed installer from the peer, checks it,
// runs it and ends with 0; version 2 replaces it and starts. And an installer of another
// publisher is refused with nothing replaced.
class TestSelfUpdate : public QObject {
    Q_OBJECT

    std::unique_ptr<Peer> _peer;
    std::unique_ptr<RemoteConfigFixture> _remoteConfig;
    QTemporaryDir _home;
    qint64 _logAtStart = 0;

    QByteArray programsSaid() { return agentLogSince(_logAtStart); }

    // Version 1 as installed, on the update screen for an installer the peer serves.
    std::unique_ptr<RunningProgram> startVersion1Requiring(const QString& served)
    {
        _peer->control("POST", "files", {{"path", "/setup.exe"}, {"file", host_tools::hostPath(installers(served))}});
        _remoteConfig->expect();
        _remoteConfig->serveTemplate(RemoteConfigFixture::templateWith(
            {{"prod", QJsonObject{{"requiredVersion", "2.0.0"}, {"downloadPath", _peer->baseUrl() + "setup.exe"}}}}));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TOVANEL_TRUST_STORE_CA_FILE"), installers(QStringLiteral("root.pem")));
        // As on a PC: its own plugins only, on Wine's desktop.
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QFileInfo(installedExecutable(QStringLiteral("1.0.0"))).path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
        auto program = std::make_unique<RunningProgram>(_home.path(), environment, installedExecutable(QStringLiteral("1.0.0")));
        if (!program->connectAutomation(60000))
            qWarning().noquote() << "version 1 cannot be driven:" << programsSaid();
        return program;
    }

    bool downloaded()
    {
        for (const QJsonValue& request : _peer->requests()) {
            if (request[QStringLiteral("path")] == QStringLiteral("/setup.exe"))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(installers(QStringLiteral("tovanel_agent_desktop-2.0.0-setup.exe"))),
                 "the signed installers are made by scripts/windows test, which names their folder in TOVANEL_TEST_INSTALLERS");
        // The installed program reads the version document with the key its installer
        // carries, whose token endpoint is this peer's port.
        const QString key = qEnvironmentVariable("TOVANEL_TEST_SERVICE_ACCOUNT_KEY");
        const QString port = qEnvironmentVariable("TOVANEL_TEST_TOKEN_PORT");
        QVERIFY2(!key.isEmpty() && !port.isEmpty(),
                 "the installers' service-account key is made by scripts/windows test, which names it in TOVANEL_TEST_SERVICE_ACCOUNT_KEY");
        _peer = std::make_unique<Peer>(QStringList{QStringLiteral("--port"), port});
        _remoteConfig = std::make_unique<RemoteConfigFixture>(*_peer, key);
        QVERIFY(_remoteConfig->isValid());
        RunningProgram::useBackend(*_peer);
    }

    // Every case starts from version 1 freshly installed, silently, as an administrator
    // would roll it out.
    void init()
    {
        _logAtStart = agentLogSize();
        QVERIFY2(removeInstallation(), qPrintable(installFolder()));
        _peer->reset();
        _peer->scriptJson("POST", "/api/v1/logging", 200, envelope("1000"));

        QCOMPARE(runInstaller(installers(QStringLiteral("tovanel_agent_desktop-1.0.0-setup.exe")), {QStringLiteral("/S")}), 0);
        QCOMPARE(productVersion(installedExecutable(QStringLiteral("1.0.0"))), QStringLiteral("1.0.0"));
        QVERIFY(QFileInfo::exists(QFileInfo(installedExecutable(QStringLiteral("1.0.0"))).dir().filePath(QStringLiteral("credentials.json"))));
        QCOMPARE(QSettings(uninstallKey, QSettings::NativeFormat).value(QStringLiteral("DisplayVersion")).toString(), QStringLiteral("1.0.0"));
        // The handler of the program's links and the name and icon of its notifications, as
        // the installer leaves them before the program has ever run.
        const QString exe = QDir::toNativeSeparators(installedExecutable(QStringLiteral("1.0.0")));
        const QSettings scheme(schemeKey, QSettings::NativeFormat);
        QCOMPARE(scheme.value(QStringLiteral("Default")).toString(), QStringLiteral("URL:토바넬 PC알림"));
        QVERIFY(scheme.contains(QStringLiteral("URL Protocol")));
        // Paths as Windows writes them: its drive and folder names may differ in case.
        const auto sameText = [](const QString& actual, const QString& expected) { return actual.compare(expected, Qt::CaseInsensitive) == 0; };
        QVERIFY(sameText(scheme.value(QStringLiteral("DefaultIcon/Default")).toString(), u'"' + exe + QStringLiteral("\",0")));
        QVERIFY(sameText(scheme.value(QStringLiteral("shell/open/command/Default")).toString(), u'"' + exe + QStringLiteral("\" \"%1\"")));
        const QSettings appId(appIdKey, QSettings::NativeFormat);
        QCOMPARE(appId.value(QStringLiteral("DisplayName")).toString(), QStringLiteral("토바넬 PC알림"));
        const QString icon = appId.value(QStringLiteral("IconUri")).toString();
        QVERIFY2(
            sameText(icon,
                     QDir::toNativeSeparators(
                         QFileInfo(installedExecutable(QStringLiteral("1.0.0"))).dir().filePath(QStringLiteral("tovanel_agent_desktop.ico")))),
            qPrintable(icon));
        QVERIFY2(QFileInfo::exists(icon), qPrintable(icon));
        // A first installation starts nothing by itself.
        QTest::qWait(1000);
    }

    void anInstallerOfAnotherPublisherIsRefusedAndNothingIsReplaced()
    {
        auto version1 = startVersion1Requiring(QStringLiteral("tovanel_agent_desktop-2.0.0-other-publisher.exe"));
        QVERIFY2(version1->waitForRoute(QStringLiteral("/update"), 60000), programsSaid().constData());

        QCOMPARE(version1->request({{"op", "click"}, {"target", "installButton"}})["ok"], true);
        QTRY_VERIFY_WITH_TIMEOUT(downloaded(), 20000);
        // The screen says it failed and stays; version 1 stays installed and running.
        QVERIFY(!version1->waitForExit(10000));
        QCOMPARE(version1->state()["route"].toString(), QStringLiteral("/update"));
        QCOMPARE(productVersion(installedExecutable(QStringLiteral("1.0.0"))), QStringLiteral("1.0.0"));
        QVERIFY(!QFileInfo::exists(installedExecutable(QStringLiteral("2.0.0"))));
    }

    void version1InstallsVersion2AndVersion2Starts()
    {
        auto version1 = startVersion1Requiring(QStringLiteral("tovanel_agent_desktop-2.0.0-setup.exe"));
        QVERIFY2(version1->waitForRoute(QStringLiteral("/update"), 60000), programsSaid().constData());

        QCOMPARE(version1->request({{"op", "click"}, {"target", "installButton"}})["ok"], true);
        QVERIFY2(version1->waitForExit(120000), programsSaid().constData());
        QCOMPARE(version1->exitStatus(), QProcess::NormalExit);
        QCOMPARE(version1->exitCode(), 0);

        // Version 2's files. Version 1's folder goes at the next update: its executable was
        // still running while the installer ran.
        QCOMPARE(productVersion(installedExecutable(QStringLiteral("2.0.0"))), QStringLiteral("2.0.0"));
        QCOMPARE(QSettings(uninstallKey, QSettings::NativeFormat).value(QStringLiteral("DisplayVersion")).toString(), QStringLiteral("2.0.0"));

        // Version 2 was started by the installer with version 1's environment, so it answers on
        // the same automation socket once version 1 has gone; it needs no update.
        QLocalSocket version2;
        QJsonObject state;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (version2.state() != QLocalSocket::ConnectedState) {
                    version2.connectToServer(version1->automationSocket());
                    if (!version2.waitForConnected(200))
                        return false;
                }
                version2.write(R"({"op":"state"})"
                               "\n");
                if (!QTest::qWaitFor([&] { return version2.canReadLine(); }, 5000))
                    return false;
                state = QJsonDocument::fromJson(version2.readLine()).object();
                return state["routes"].toArray() == QJsonArray{QStringLiteral("/login")};
            },
            60000));
        // And it starts at login from now on.
        const QSettings run(runKey, QSettings::NativeFormat);
        QTRY_VERIFY(run.value(PackageInfo::current().appName).toString().contains(QStringLiteral("app-2.0.0")));
        // The links go to the version that runs now.
        QTRY_VERIFY(QSettings(schemeKey, QSettings::NativeFormat)
                        .value(QStringLiteral("shell/open/command/Default"))
                        .toString()
                        .contains(QStringLiteral("app-2.0.0")));
        QVERIFY(QSettings(appIdKey, QSettings::NativeFormat).value(QStringLiteral("IconUri")).toString().contains(QStringLiteral("app-2.0.0")));
    }

    // What the program leaves for a new start goes with the uninstaller, and a copy still
    // running ends first, so that it writes nothing back; the settings stay for a reinstall.
    void theUninstallerLeavesNothingThatStartsOrSignsIn()
    {
        auto version1 = startVersion1Requiring(QStringLiteral("tovanel_agent_desktop-2.0.0-setup.exe"));
        QVERIFY2(version1->waitForRoute(QStringLiteral("/update"), 60000), programsSaid().constData());
        const QSettings run(runKey, QSettings::NativeFormat);
        QTRY_VERIFY(run.contains(PackageInfo::current().appName));
        KeychainSecretStore credentials(PackageInfo::current().packageName);
        awaitTask(credentials.write(QStringLiteral("accessToken"), QStringLiteral("a-token")));
        const QDir local(QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("tovanel_agent_desktop")));
        const QDir roaming(QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("tovanel_agent_desktop")));
        const QStringList leftovers{local.filePath(QStringLiteral("secrets.dat")), roaming.filePath(QStringLiteral("secrets.json")),
                                    local.filePath(QStringLiteral("exe/tovanel_agent_desktop-2.0.0-setup.exe"))};
        for (const QString& path : leftovers) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFileInfo::exists(roaming.filePath(QStringLiteral("storage.ini"))));

        uninstall();
        QVERIFY2(version1->waitForExit(30000), programsSaid().constData());
        QCOMPARE(version1->exitCode(), 0);
        QVERIFY(!QSettings(run.fileName(), QSettings::NativeFormat).contains(PackageInfo::current().appName));
        QCOMPARE(awaitTask(credentials.read(QStringLiteral("accessToken"))), std::nullopt);
        for (const QString& path : leftovers)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY(!local.exists(QStringLiteral("exe")));
        QVERIFY(QFileInfo::exists(roaming.filePath(QStringLiteral("storage.ini"))));
        QVERIFY(!QSettings(uninstallKey, QSettings::NativeFormat).contains(QStringLiteral("DisplayVersion")));
        QVERIFY(!QFileInfo::exists(installedExecutable(QStringLiteral("1.0.0"))));
        // No link of ours leads anywhere any more, and the notifications' name goes too.
        QVERIFY(QSettings(schemeKey, QSettings::NativeFormat).childKeys().isEmpty());
        QVERIFY(QSettings(schemeKey, QSettings::NativeFormat).childGroups().isEmpty());
        QVERIFY(QSettings(appIdKey, QSettings::NativeFormat).childKeys().isEmpty());
    }

    void cleanupTestCase() { QVERIFY2(removeInstallation(), qPrintable(installFolder())); }
};

TOVANEL_TEST_MAIN(TestSelfUpdate)
#include "test_self_update.moc"
