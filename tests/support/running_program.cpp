/*
 * Launches the program under test as a child process and drives it over a local socket with one
 * JSON object per line. The constructor builds the child's environment and starts it without
 * waiting, so connectAutomation() has to succeed before request() or the calls built on it, such
 * as waitForRoute() and memberNames(). Waiting is done with QTest::qWaitFor, which keeps the
 * test's own event loop running. useBackend() changes the test process's environment and must
 * therefore be called before a RunningProgram is constructed.
 */
#include "support/running_program.h"

#include "platform/package_info.h"
#include "support/peer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

namespace {

QString ownerOnlyFolder(const QString& path)
{
    QDir().mkpath(path);
    // Mode 0700, as a runtime folder must be accessible to its owner alone.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

RunningProgram::RunningProgram(const QString& home, const QProcessEnvironment& extra, const QString& executable, const QStringList& arguments)
{
    // Eight random hex digits, as in ui-1a2b3c4d.sock, keep copies that share one home from
    // listening on the same name.
    _socketPath = QDir(home).filePath(QStringLiteral("ui-%1.sock").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("TOVANEL_UI_AUTOMATION_SOCKET"), _socketPath);
    // A runtime folder of the home's own, so that the single-instance guard is shared by the
    // copies of one home only: with the variable unset (a machine without a session, as CI
    // runs) every program started by any test would meet in Qt's one fallback folder and hand
    // over to another test's copy.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), ownerOnlyFolder(QDir(home).filePath(QStringLiteral("runtime"))));
    // Inserted last, so a test can override any of the variables set above.
    environment.insert(extra);
    _process.setProcessEnvironment(environment);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start(executable.isEmpty() ? QStringLiteral(TOVANEL_AGENT_EXECUTABLE) : executable, arguments);
}

RunningProgram::~RunningProgram()
{
    _automation.abort();
    // Waits for the killed process to go, so that it no longer uses the home folder when the
    // caller removes it.
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

bool RunningProgram::connectAutomation(int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            if (_automation.state() == QLocalSocket::ConnectedState)
                return true;
            if (_process.state() == QProcess::NotRunning)
                return false;
            // Until the program listens a try fails, and qWaitFor makes the next one; each takes
            // at most 100 ms.
            _automation.connectToServer(_socketPath);
            return _automation.waitForConnected(100);
        },
        timeoutMs);
}

bool RunningProgram::reconnectAutomation(int timeoutMs)
{
    // Without dropping the old connection first, connectAutomation() could still see it as
    // connected and return at once.
    _automation.abort();
    return connectAutomation(timeoutMs);
}

QJsonObject RunningProgram::request(const QJsonObject& request, int timeoutMs)
{
    // Compact JSON contains no raw line break, so the newline marks the end of the request.
    // Answers are matched to requests by order alone.
    _automation.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    _automation.flush();
    // The test's own event loop keeps running meanwhile: the program may be calling the test's
    // notification server while it answers.
    if (!QTest::qWaitFor([&] { return _automation.canReadLine(); }, timeoutMs))
        return {};
    return QJsonDocument::fromJson(_automation.readLine()).object();
}

bool RunningProgram::waitForRoute(const QString& route, int timeoutMs)
{
    // The whole array is compared, so a second open route or an empty answer counts as not there
    // yet.
    return QTest::qWaitFor([&] { return state()["routes"].toArray() == QJsonArray{route}; }, timeoutMs);
}

bool RunningProgram::waitForExit(int timeoutMs)
{
    return QTest::qWaitFor([&] { return _process.state() == QProcess::NotRunning; }, timeoutMs);
}

QByteArray RunningProgram::output()
{
    // readAll() empties the process buffer, so the text is collected here for later calls to
    // return from the start.
    _output += _process.readAll();
    return _output;
}

QStringList RunningProgram::memberNames()
{
    QStringList names;
    for (const QJsonValue& row : state()["rows"].toArray())
        names << row["memberName"].toString();
    return names;
}

void RunningProgram::useBackend(Peer& peer)
{
    qputenv("TOVANEL_ENVIRONMENT", "prod");
    // Sets TOVANEL_PROD_REALTOR_BASE_URL and the others to the same peer address. The socket URL
    // is set apart from them because the real-time server has its own port.
    for (const char* name : {"PROD_REALTOR_BASE_URL", "PROD_LOGIN_URL", "PROD_ADMIN_URL", "GUIDE_SITE_URL", "KAKAO_CHAT_URL"})
        qputenv(QByteArray("TOVANEL_") + name, peer.baseUrl().toUtf8());
    qputenv("TOVANEL_PROD_SOCKET_BASE_URL", peer.socketUrl().toUtf8());
}

QString RunningProgram::settingsFile(const QString& home)
{
    // The "config" part must match the XDG_CONFIG_HOME folder set in the constructor.
    return QDir(home).filePath(QStringLiteral("config/%1/storage.ini").arg(PackageInfo::current().packageName));
}

QString RunningProgram::windowsSettingsFile()
{
    return QDir(qEnvironmentVariable("APPDATA")).filePath(PackageInfo::current().packageName + QStringLiteral("/storage.ini"));
}
