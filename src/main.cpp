#include "app/app.h"
#include "app/dependency_injection.h"
#include "core/console.h"
#include "core/fire_and_forget.h"
#include "core/log_file.h"
#include "core/startup_trace.h"
#include "platform/app_registration.h"
#include "platform/crash_report.h"
#include "platform/hang_watchdog.h"
#include "platform/key_value_store.h"
#include "platform/keychain_secret_store.h"
#include "platform/launch_at_login.h"
#include "platform/log_folder.h"
#include "platform/package_info.h"
#include "platform/supervisor.h"
#include "platform/system_proxy.h"
#include "platform/toast.h"
#include "services/services.h"
#include "services/window_service.h"
#include "socketio/socket_io_client.h"
#include "views/widgets/app_font.h"

#ifdef TOVANEL_UI_AUTOMATION
#include "app/ui_automation.h"
#endif

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// The secret store answers from another process over the session bus. Asked as soon as this
// copy knows it is the only one, its answer is on its way while the window, the splash and the
// remote document are made; the store is one per process, so start-up's own open takes this
// one, and reports its failure if it has one.
QCoro::Task<> openStoreEarly()
{
    try {
        co_await KeyValueStore::open();
    } catch (...) {
    }
}

// Steps 4 to 6 of the entry sequence, which wait on each other; the root component lives as
// long as the event loop.
QCoro::Task<> startUp(std::unique_ptr<App>& app)
{
    WindowService& windowService = WindowService::instance();
    try {
        co_await windowService.initialize();
        traceStartup("window service ready");
        // Work the first screen waits on later, started on worker threads once this copy knows
        // it is the only one: a later copy ends at once (_Exit), and on Windows a worker still
        // loading a library then can hold the process's end (seen under Wine).
        SocketIoClient::prepareTls();
        prepareSecretStore();
        openStoreEarly();
    } catch (...) {
        // Without the guard we cannot tell whether another copy runs; better not to run twice.
        printFailure(QStringLiteral("WindowService initialize failed: "));
        QApplication::exit(1);
        co_return;
    }
    // The window shows as soon as it is ready; the splash must be in it by then, not only
    // once the remote version document has loaded.
    app = std::make_unique<App>(windowService);
    co_await setupDependencyInjection();
    traceStartup("remote config read");
    app->start(Services::instance());
#ifdef TOVANEL_UI_AUTOMATION
    UiAutomation::startIfAsked(*app, windowService);
#endif
}

bool isQuitRequest(int argc, char* argv[])
{
    return std::any_of(argv + 1, argv + argc, [](const char* argument) { return QLatin1StringView(argument) == SingleInstance::quitArgument; });
}

// The uninstaller's copy: it ends the running one and starts nothing of its own (no launch at
// login, no window).
QCoro::Task<> endRunningCopy()
{
    int exitCode = 1;
    try {
        exitCode = co_await WindowService::endRunningCopy();
    } catch (...) {
        printFailure(QStringLiteral("WindowService endRunningCopy failed: "));
    }
    // The system keeps our notifications after the program has gone; the uninstaller's copy
    // takes them back, whether or not a copy was running.
    try {
        Toast::create(PackageInfo::current(), {}, {})->withdrawAll();
    } catch (...) {
        printFailure(QStringLiteral("withdrawing the notifications failed: "));
    }
    QCoreApplication::exit(exitCode);
}

// Where the system keeps no console (a windowed program on Windows), the lines also go to a
// log file; the writer starts before anything prints.
std::unique_ptr<LogFile> startLogFile()
{
    const QString folder = logFolder();
    if (folder.isEmpty())
        return {};
    auto log = std::make_unique<LogFile>(folder);
    log->start();
    return log;
}

// A UI thread that no longer turns its event loop would leave the agent with a program that
// shows nothing and notifies nothing: it ends as a crash does, so that it is started again.
// The watch ends with the event loop; what runs after it is the end, not a hang.
void watchForHangs()
{
    std::chrono::milliseconds limit = HangWatchdog::defaultLimit;
#ifdef TOVANEL_FAULT_TRIGGERS
    // The tests of a hang do not wait a minute for one.
    if (const int seconds = qEnvironmentVariableIntValue("TOVANEL_HANG_SECONDS"); seconds > 0)
        limit = std::chrono::seconds(seconds);
#endif
    auto* watchdog = new HangWatchdog(limit, [](std::chrono::milliseconds unanswered) {
        endHungProcess(QStringLiteral("Hung: the UI thread has not turned its event loop for %1 s; ending the program so that it starts again")
                           .arg(std::chrono::duration_cast<std::chrono::seconds>(unanswered).count()));
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [watchdog] { delete watchdog; });
}

}  // namespace

int main(int argc, char* argv[])
{
    traceStartup("main entered");
    if (const std::optional<int> supervisorExitCode = superviseIfAsked())
        return *supervisorExitCode;
    const ConsoleCopy console(startLogFile());
    reportCrashes();
    if (isQuitRequest(argc, argv)) {
        QCoreApplication application(argc, argv);
        QTimer::singleShot(0, [] { fireAndForget(endRunningCopy(), QStringLiteral("WindowService endRunningCopy failed: ")); });
        return QCoreApplication::exec();
    }
    const PackageInfo package = PackageInfo::current();
    const auto launchAtLogin = LaunchAtLogin::create(package, runningExecutablePath());
    fireAndForget(launchAtLogin->enable(), QStringLiteral("launch at login failed: "));
    fireAndForget(AppRegistration::registerForUser(package, runningExecutablePath()), QStringLiteral("registering the program failed: "));
    QApplication application(argc, argv);
    traceStartup("application made");
    useSystemProxy();
    QApplication::setApplicationName(package.packageName);
    QApplication::setApplicationDisplayName(package.appName);
    QApplication::setApplicationVersion(package.version);
    // Before any window: the notifications and the taskbar go by it.
    AppRegistration::useApplicationId(package);
    preloadAppFonts();
    std::unique_ptr<App> app;
    QTimer::singleShot(0, [&app] { fireAndForget(startUp(app), QStringLiteral("start-up failed: ")); });
    watchForHangs();
    const int exitCode = QApplication::exec();
    app.reset();
    // A start-up that fails early ends the loop while the fonts still load on their worker,
    // and the font database goes with the application object.
    loadAppFonts();
    return exitCode;
}
