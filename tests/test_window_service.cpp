/*
 * Runs a WindowService and checks its window, tray icon and tray menu, the placing of the window
 * and the unread count on the icons. Each case gets a new service. Cases that need the tray and a
 * visible window start with _initialize, which waits beyond the completion of the service's own
 * initialize, because both come later from the event loop. Icons are compared as rendered images,
 * since a badge is drawn and has no path to compare.
 */
#include "platform/local_single_instance.h"
#include "services/unread_badge_icon.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/test_environment.h"
#include "views/widgets/title_bar_wrapper_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Renders at one size and in one format, because QImage compares those as well as the pixels.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool shows(const QIcon& icon, const QString& path)
{
    // A path that cannot be loaded gives a null image, and two null images compare equal, so a
    // missing icon file is ruled out first.
    const QImage expected = iconImage(QIcon(path));
    return !expected.isNull() && iconImage(icon) == expected;
}

// Both fields start as true, the opposite of what the test expects, so a look that never took
// place cannot pass.
struct RightAfterInitialize {
    bool isWindowVisible = true;
    bool hasTray = true;
};

// What stands right when initialize completes, before anything else gets to run.
QCoro::Task<> initializeAndLook(WindowService& service, RightAfterInitialize& seen)
{
    // The reads follow in the same coroutine without going back to the event loop. A look taken
    // after awaitTask had returned could come too late, with the later steps already run.
    co_await service.initialize();
    seen.isWindowVisible = service.window()->isVisible();
    seen.hasTray = service.trayIcon() != nullptr;
}

// Notes, at each change of the window's icon, what the tray shows by then.
class IconChangeWatcher : public QObject {
public:
    IconChangeWatcher(WindowService& service) : _service(service) { service.window()->installEventFilter(this); }
    QList<QImage> trayAtWindowChange;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowIconChange)
            trayAtWindowChange << iconImage(_service.trayIcon()->icon());
        return false;
    }

private:
    WindowService& _service;
};

// Stands in for the file manager: records the folders the program asks the desktop to open.
class FileManager : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name, which is why it has to be a slot that takes one
    // QUrl.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

class TestWindowService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _runtime;
    std::unique_ptr<WindowService> _service;

    void _initialize()
    {
        awaitTask(_service->initialize());
        QTRY_VERIFY(_service->trayIcon() && _service->window()->isVisible());
    }

private slots:
    // Each test is a fresh running copy with a runtime folder of its own.
    void init()
    {
        _runtime = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", _runtime->path().toUtf8());
        _service = std::make_unique<WindowService>(std::make_unique<LocalSingleInstance>());
    }

    void cleanup()
    {
        _service.reset();
        _runtime.reset();
    }

    void initializeReadiesTheWindowAndLeavesTrayAndShowingToLater()
    {
        RightAfterInitialize seen;
        awaitTask(initializeAndLook(*_service, seen));
        QVERIFY(!seen.isWindowVisible);
        QVERIFY(!seen.hasTray);

        QWidget* window = _service->window();
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(window->size(), QSize(486, 647));
        QCOMPARE(window->windowTitle(), QStringLiteral("토바넬 PC알림"));
        const QPoint offCentre = window->geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 1, qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));

        QTRY_VERIFY(window->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QSystemTrayIcon* tray = _service->trayIcon();
        QVERIFY(tray);
        QVERIFY(shows(tray->icon(), WindowService::normalIcon));
        QStringList items;
        for (const QAction* action : _service->trayMenu()->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(items, (QStringList{QStringLiteral("토바넬 PC알림 보기"), QStringLiteral("방해 금지"), QStringLiteral("-"),
                                     QStringLiteral("토바넬 PC알림 종료")}));
        QVERIFY(_service->trayMenu()->actions()[1]->isCheckable());
    }

    // Only where the program keeps a log file (Windows), right above the exit item. The folder
    // may not exist yet: nothing has been written, or the agent emptied it.
    void theLogFolderItemOpensTheFolder_data()
    {
        QTest::addColumn<bool>("hasLogFolder");
        QTest::newRow("no log folder") << false;
        QTest::newRow("a log folder") << true;
    }

    void theLogFolderItemOpensTheFolder()
    {
        QFETCH(bool, hasLogFolder);
        QTemporaryDir root;
        // Only the path is made here, not the folder, so finding a folder there at the end shows
        // that the program created it.
        const QString folder = hasLogFolder ? root.filePath(QStringLiteral("tovanel_agent_desktop/logs")) : QString();
        _service = std::make_unique<WindowService>(std::make_unique<LocalSingleInstance>(), folder);
        _initialize();
        QStringList items;
        for (const QAction* action : _service->trayMenu()->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        QCOMPARE(items, hasLogFolder ? (QStringList{"show", "doNotDisturb", "-", "openLogFolder", "exit"})
                                     : (QStringList{"show", "doNotDisturb", "-", "exit"}));
        if (!hasLogFolder)
            return;

        auto* item = _service->trayMenu()->findChild<QAction*>(QStringLiteral("openLogFolder"));
        QCOMPARE(item->text(), QStringLiteral("로그 폴더 열기"));
        FileManager files;
        // The file scheme is diverted to the recorder so that no real file manager opens. It is
        // given back right after the trigger, while the recorder still exists.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &files, "open");
        item->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(files.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QVERIFY(QFileInfo(folder).isDir());
    }

    // The usable area is what is left of the screen at its scaling, taskbar excluded.
    void theWindowFitsWhateverAreaTheScreenHas_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        // The full size fits, so it is only centred, in whole pixels: (1920 - 486) / 2 = 717, and
        // (1040 - 647) / 2 = 196.5 becomes 196.
        QTest::newRow("roomy, centred") << QRect(0, 0, 1920, 1040) << QRect(717, 196, 486, 647);
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 984) << QRect(2317, 168, 486, 647);
        // 1280x800 at 150 %, a 40 px taskbar: 853x506 logical pixels.
        QTest::newRow("too short") << QRect(0, 0, 853, 506) << QRect(184, 0, 486, 506);
        // A height that does not fit becomes the whole height of the area, starting at its top,
        // here 48. The left edge is 184 and not 183 because the centre pixels meet: (0 + 852) / 2
        // and (184 + 669) / 2 are both 426 in whole numbers.
        QTest::newRow("taskbar on top") << QRect(0, 48, 853, 485) << QRect(184, 48, 486, 485);
        QTest::newRow("too narrow and short") << QRect(0, 0, 400, 300) << QRect(0, 0, 400, 300);
    }
    void theWindowFitsWhateverAreaTheScreenHas()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        QCOMPARE(WindowService::placeWindow(available), placed);
        // Guards the table too: an expected rectangle outside its area fails even if placeWindow
        // agrees with it.
        QVERIFY(available.contains(placed));
    }

    void iconSwapChangesTheTrayBeforeTheWindow()
    {
        _initialize();
        // Watching begins after start-up, so an icon set during start-up is not among the recorded
        // changes.
        IconChangeWatcher watcher(*_service);
        const QImage badged = iconImage(UnreadBadgeIcon::make(QIcon(WindowService::normalIcon), 1));

        _service->showUnreadCount(1);
        _service->showUnreadCount(1);
        QCOMPARE(iconImage(_service->trayIcon()->icon()), badged);

        _service->showUnreadCount(0);
        QVERIFY(shows(_service->trayIcon()->icon(), WindowService::normalIcon));
        QVERIFY(shows(_service->window()->windowIcon(), WindowService::normalIcon));
        // The repeated count changed nothing: a burst of messages asks for the icon each time.
        QCOMPARE(watcher.trayAtWindowChange.size(), 2);
        // The first entry was taken while the window's icon was changing for the count of 1. That
        // the tray showed the badge by then is what proves the order.
        QCOMPARE(watcher.trayAtWindowChange[0], badged);
        QCOMPARE(watcher.trayAtWindowChange[1], iconImage(QIcon(WindowService::normalIcon)));
    }

    // The tray carries the count on both systems. Windows lays it over the taskbar button
    // instead of the window icon, which would otherwise show it a second time beside it.
    void theWindowIconCarriesTheCountWhereTheTaskbarHasNoOverlay_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("above nine") << 12;
    }

    void theWindowIconCarriesTheCountWhereTheTaskbarHasNoOverlay()
    {
        QFETCH(int, count);
        _initialize();
        const QImage badged = iconImage(UnreadBadgeIcon::make(QIcon(WindowService::normalIcon), count));
        _service->showUnreadCount(count);
        QCOMPARE(iconImage(_service->trayIcon()->icon()), badged);
#ifdef Q_OS_WIN
        QVERIFY(shows(_service->window()->windowIcon(), WindowService::normalIcon));
#else
        QCOMPARE(iconImage(_service->window()->windowIcon()), badged);
#endif
        // Zero takes the badge off instead of drawing a 0, in the tray and on the window alike.
        _service->showUnreadCount(0);
        QVERIFY(shows(_service->trayIcon()->icon(), WindowService::normalIcon));
        QVERIFY(shows(_service->window()->windowIcon(), WindowService::normalIcon));
    }

    void trayBringsTheWindowBack_data()
    {
        // The button is an object name in the title bar, the input picks one of the test's three
        // branches, and isShown says whether the window must come back.
        QTest::addColumn<QString>("titleBarButton");
        QTest::addColumn<QString>("trayInput");
        QTest::addColumn<bool>("isShown");
        QTest::newRow("closed, showApp") << "close"
                                         << "showApp" << true;
        QTest::newRow("closed, show item") << "close"
                                           << "show item" << true;
        QTest::newRow("minimised, showApp") << "minimize"
                                            << "showApp" << true;
        QTest::newRow("minimised, show item") << "minimize"
                                              << "show item" << true;
        QTest::newRow("closed, tray press alone") << "close"
                                                  << "left press" << false;
    }

    void trayBringsTheWindowBack()
    {
        QFETCH(QString, titleBarButton);
        QFETCH(QString, trayInput);
        QFETCH(bool, isShown);
        _initialize();
        QWidget* window = _service->window();
        auto* screen = new QLabel(QStringLiteral("고객 알림"));
        auto* wrapper = new TitleBarWrapperWidget(screen);
        (new QVBoxLayout(window))->addWidget(wrapper);
        // A widget added to a window that is already visible is shown later, from the event loop.
        QTRY_VERIFY(wrapper->isVisible());

        QTest::mouseClick(wrapper->findChild<QAbstractButton*>(titleBarButton), Qt::LeftButton);
        // Hidden and minimised both count as gone, so one check holds for either button.
        QTRY_VERIFY(!window->isVisible() || window->isMinimized());
        // Another program has the focus meanwhile.
        QWidget other;
        // Without another active window, the focus check at the end could pass on the activation
        // left from start-up.
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);

        // A tray press only reports itself; turning it into showApp is the root component's.
        if (trayInput == QLatin1String("showApp"))
            _service->showApp();
        else if (trayInput == QLatin1String("left press"))
            emit _service->trayIcon()->activated(QSystemTrayIcon::Trigger);
        else
            _service->trayMenu()->findChild<QAction*>(QStringLiteral("show"))->trigger();

        if (!isShown) {
            // Lets a reaction queued by the press run first, so that a window still away means
            // nothing answered it.
            QCoreApplication::processEvents();
            QVERIFY(!window->isVisible() || window->isMinimized());
            return;
        }
        QTRY_VERIFY(window->isVisible() && !window->isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), window);
        // The screen has to be the same widget as before, not a new one built on the way back.
        QCOMPARE(wrapper->child(), screen);
        QVERIFY(screen->isVisible());
    }
};

TOVANEL_TEST_MAIN(TestWindowService)
#include "test_window_service.moc"
