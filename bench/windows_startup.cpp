// Start-up of the Windows build under Wine, next to a bare Qt window built the same way and
// started in the same Wine prefix (scripts/windows bench): the time from the process start to
// the filled list of 100 conversations, against the time to the bare window's first frame.
// Both run on Wine's own desktop (the "windows" platform plugin, as on an agent's PC).
//   startup windows ms_to_list=N
//   startup windows baseline ms_to_window=N
//   startup windows ratio time=R
// Medians of a few runs ("runs=N" as first argument to change how many). Wine is not Windows:
// the figures show a change in the Windows build, not what a PC will measure.
#include "platform/keychain_secret_store.h"
#include "platform/package_info.h"
#include "support/await_task.h"
#include "support/backend_answers.h"
#include "support/peer.h"
#include "support/running_program.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr int conversations = 100;

QJsonArray conversationList()
{
    QJsonArray rows;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < conversations; ++i) {
        QJsonObject row = conversationRow(i + 1, 10000 + i, QStringLiteral("고객 %1").arg(i + 1), i % 3);
        QJsonObject message = row["lastChatContentDto"].toObject();
        message["contents"] = QStringLiteral("매물 문의 드립니다. 방문 가능한 시간 알려주세요. (%1)").arg(i + 1);
        message["createdAt"] = now - i * 60'000;
        row["lastChatContentDto"] = message;
        rows.append(row);
    }
    return rows;
}

void scriptBackend(Peer& peer)
{
    peer.scriptJson("POST", "/api/v1/login", 200, envelope("1100", user(7, "bench-token")));
    peer.scriptJson("GET", "/api/check", 200, envelope("1000"));
    peer.scriptJson("GET", "/api/v1/message/chat/notifications/recent", 200, envelope("1000", conversationList()));
    peer.scriptJson("POST", "/api/v1/logging", 200, envelope("1000"));
    peer.scriptJson("POST", "/api/v1/auth/managers/refresh", 200, envelope("1000", user(7, "bench-token")));
}

bool listIsFilled(RunningProgram& program)
{
    return program.request({{"op", "waitRows"}, {"count", conversations}}, 60000)["ok"] == true;
}

// A first start that signs in through the screen, so that later starts find a stored token.
void signIn(const QString& home, const QProcessEnvironment& environment)
{
    RunningProgram program(home, environment);
    if (!program.connectAutomation(60000) || !program.waitForRoute(QStringLiteral("/login"), 60000))
        throw std::runtime_error("the program did not show its login screen: " + program.output().toStdString());
    program.request({{"op", "type"}, {"target", "userId"}, {"text", "bench"}});
    program.request({{"op", "type"}, {"target", "password"}, {"text", "bench"}});
    program.request({{"op", "click"}, {"target", "loginButton"}});
    if (!listIsFilled(program))
        throw std::runtime_error("the sign-in did not fill the list: " + program.output().toStdString());
}

qint64 msToList(const QString& home, const QProcessEnvironment& environment)
{
    QElapsedTimer clock;
    clock.start();
    RunningProgram program(home, environment);
    if (!program.connectAutomation(60000) || !listIsFilled(program))
        throw std::runtime_error("the list did not fill: " + program.output().toStdString());
    return clock.elapsed();
}

qint64 msToWindow(const QString& baseline)
{
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
    window.setProcessEnvironment(environment);
    // Waited for in an event loop: QProcess's blocking waits on Windows may return early.
    QEventLoop loop;
    QObject::connect(&window, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    QObject::connect(&window, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&window, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    window.start(baseline, {});
    loop.exec();
    const qint64 ms = clock.elapsed();
    if (!window.canReadLine())
        throw std::runtime_error(QStringLiteral("the bare window did not show in %1 ms (%2, exit code %3): %4")
                                     .arg(ms)
                                     .arg(window.state() == QProcess::Running ? QStringLiteral("still running") : window.errorString())
                                     .arg(window.exitCode())
                                     .arg(QString::fromLocal8Bit(window.readAllStandardError()))
                                     .toStdString());
    window.kill();
    window.waitForFinished();
    return ms;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    int runs = 3;
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        if (argument.startsWith(QLatin1String("runs=")))
            runs = std::max(1, argument.mid(5).toInt());
    const QString baseline = QCoreApplication::applicationDirPath() + QStringLiteral("/tovanel_bench_baseline_window.exe");
    KeychainSecretStore credentials(PackageInfo::current().packageName);
    try {
        Peer peer;
        scriptBackend(peer);
        RunningProgram::useBackend(peer);
        QTemporaryDir home;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
        environment.insert(QStringLiteral("TOVANEL_REMOTE_CONFIG_BASE_URL"), peer.baseUrl());
        environment.insert(QStringLiteral("TOVANEL_CREDENTIALS_FILE"), home.filePath(QStringLiteral("no-credentials.json")));
        signIn(home.path(), environment);
        QList<qint64> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            ours << msToList(home.path(), environment);
            theirs << msToWindow(baseline);
        }
        const qint64 program = median(ours), window = median(theirs);
        std::printf("startup windows ms_to_list=%lld\n", program);
        std::printf("startup windows baseline ms_to_window=%lld\n", window);
        std::printf("startup windows ratio time=%.2f\n", double(program) / double(window));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench windows startup: %s\n", failure.what());
        awaitTask(credentials.remove(QStringLiteral("accessToken")));
        return 1;
    }
    // The sign-in is the benchmark's, not a user's of this prefix.
    awaitTask(credentials.remove(QStringLiteral("accessToken")));
    return 0;
}
