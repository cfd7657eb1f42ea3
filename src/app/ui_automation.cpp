/*
 * Lets another process drive the running program over a local socket, one JSON object per line
 * each way. Nothing listens unless an environment variable names the socket. A line goes from the
 * connection to _onRequest, then to _answer, which picks the handler by "op" and returns the reply
 * to send. Handlers run on the event loop of the application's own thread, so they can touch
 * widgets and view models directly. An empty reply means that the answer will be sent later, which
 * is how waiting for rows avoids blocking that loop.
 */
#include "app/ui_automation.h"

#include "app/app.h"
#include "app/app_view_models.h"
#include "app/route_navigator.h"
#include "platform/crash_report.h"
#include "services/alert_center.h"
#include "services/window_service.h"
#include "viewmodels/notification_view_model.h"

#include <QAction>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <thread>

namespace {

QJsonObject failure(const QString& error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject success(QJsonObject fields = {})
{
    // Inserted last, so a field named "ok" in `fields` cannot replace it.
    fields.insert(QStringLiteral("ok"), true);
    return fields;
}

void send(QLocalSocket* client, const QJsonObject& answer)
{
    // Compact JSON holds no line breaks, so the newline marks the end of exactly one answer.
    client->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    client->flush();
}

}  // namespace

UiAutomation::UiAutomation(App& app, WindowService& windowService, QObject* parent)
    : QObject(parent), _app(app), _windowService(windowService), _server(new QLocalServer(this))
{
    // Has to be set before listen(), which creates the socket with these access rights;
    // startIfAsked listens only after construction.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &UiAutomation::_onConnection);
}

void UiAutomation::startIfAsked(App& app, WindowService& windowService)
{
    const QString name = qEnvironmentVariable("TOVANEL_UI_AUTOMATION_SOCKET");
    if (name.isEmpty())
        return;
    // The application is the parent, so the server lives as long as it does and needs no other
    // owner. If listening fails, that is only logged and the program runs on.
    auto* automation = new UiAutomation(app, windowService, &app);
    if (!automation->_server->listen(name))
        qWarning().noquote() << QStringLiteral("UI automation cannot listen on %1: %2").arg(name, automation->_server->errorString());
}

void UiAutomation::_onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* client = _server->nextPendingConnection()) {
        // The server is the parent of its sockets; without this, closed ones would pile up until
        // the server itself goes.
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            // A read may bring half a line or several lines. Half a line stays in the socket's
            // buffer until its newline arrives, and several are answered in order.
            while (client->canReadLine())
                _onRequest(client, client->readLine());
        });
    }
}

void UiAutomation::_onRequest(QLocalSocket* client, const QByteArray& line)
{
    const QJsonDocument request = QJsonDocument::fromJson(line);
    // Text that is not valid JSON gives a null document, so it ends here as well.
    if (!request.isObject()) {
        send(client, failure(QStringLiteral("a request is one JSON object per line")));
        return;
    }
    const QJsonObject answer = _answer(client, request.object());
    // Only an unfinished "waitRows" gives an empty object, since the other replies carry "ok".
    if (!answer.isEmpty())
        send(client, answer);
}

QJsonObject UiAutomation::_answer(QLocalSocket* client, const QJsonObject& request)
{
    const QString op = request.value(QStringLiteral("op")).toString();
    const QString target = request.value(QStringLiteral("target")).toString();
    if (op == QLatin1String("state"))
        return success(_state());
    if (op == QLatin1String("click"))
        return _click(target);
    if (op == QLatin1String("type"))
        return _type(target, request.value(QStringLiteral("text")).toString());
    // A missing or non-numeric row becomes -1, which _clickRow refuses, so a faulty request does
    // not click row 0.
    if (op == QLatin1String("clickRow"))
        return _clickRow(request.value(QStringLiteral("row")).toInt(-1));
    if (op == QLatin1String("tray"))
        return _tray(request.value(QStringLiteral("press")).toString());
    if (op == QLatin1String("menu"))
        return _menu(request.value(QStringLiteral("action")).toString());
    if (op == QLatin1String("waitRows"))
        return _waitRows(client, request.value(QStringLiteral("count")).toInt()) ? success() : QJsonObject();
#ifdef TOVANEL_FAULT_TRIGGERS
    if (op == QLatin1String("fault"))
        return _fault(request.value(QStringLiteral("kind")).toString());
#endif
    return failure(QStringLiteral("unknown op \"%1\"").arg(op));
}

QJsonObject UiAutomation::_state() const
{
    QJsonArray rows;
    AppViewModels* viewModels = _app.viewModels();
    // Asks hasNotification() first because notification() would create the view model, and reading
    // the state must not do that. Before then the rows are simply an empty list.
    if (viewModels && viewModels->hasNotification()) {
        for (const auto& row : viewModels->notification().state()->notifications) {
            rows.append(QJsonObject{{QStringLiteral("memberName"), row->lastChatContentDto->memberName},
                                    {QStringLiteral("consultingId"), row->lastChatContentDto->consultingId},
                                    {QStringLiteral("unreadCount"), row->unreadCount}});
        }
    }
    // Null while loading and after a failed start, which is reported as an empty route and an
    // empty list of routes.
    RouteNavigator* navigator = _app.navigator();
    QWidget* window = _windowService.window();
    return QJsonObject{
        {QStringLiteral("loading"), _app.isLoading()},
        {QStringLiteral("route"), navigator ? navigator->currentRoute() : QString()},
        {QStringLiteral("routes"), QJsonArray::fromStringList(navigator ? navigator->routes() : QStringList())},
        {QStringLiteral("icon"), _windowService.iconPath()},
        {QStringLiteral("unreadCount"), _windowService.unreadCount()},
        {QStringLiteral("doNotDisturb"), viewModels && viewModels->alerts().settings().isDoNotDisturb()},
        {QStringLiteral("windowVisible"), window && window->isVisible() && !window->isMinimized()},
        {QStringLiteral("trayMenuVisible"), _windowService.trayMenu() && _windowService.trayMenu()->isVisible()},
        {QStringLiteral("rows"), rows},
    };
}

QWidget* UiAutomation::_find(const QString& objectName) const
{
    QWidget* window = _windowService.window();
    if (!window)
        return nullptr;
    // Pages lower in the route stack are still children of the window and may hold widgets with
    // the same name. They are hidden, so the visibility test picks the one on the page being
    // shown.
    for (QWidget* widget : window->findChildren<QWidget*>(objectName)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

QJsonObject UiAutomation::_click(const QString& target)
{
    QWidget* widget = _find(target);
    if (!widget)
        return failure(QStringLiteral("no visible widget \"%1\"").arg(target));
    // The click is delivered before this returns, so its handlers have run by the time the answer
    // is sent. Success says the click was sent, not that the widget acted on it.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    return success();
}

QJsonObject UiAutomation::_type(const QString& target, const QString& text)
{
    QWidget* widget = _find(target);
    if (!widget)
        return failure(QStringLiteral("no visible widget \"%1\"").arg(target));
    // Nothing here clears the widget, so the text is added to what it already holds.
    widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(widget, text);
    return success();
}

QJsonObject UiAutomation::_clickRow(int row)
{
    auto* list = qobject_cast<QListView*>(_find(QStringLiteral("notificationList")));
    // With three rows, 0 to 2 are accepted, while -1 and 3 fail. The cast gives null when no
    // visible widget has the name or when it is not a list.
    if (!list || row < 0 || row >= list->model()->rowCount())
        return failure(QStringLiteral("no row %1 in a visible list").arg(row));
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling comes first because visualRect() is relative to the viewport, and the centre of a
    // row out of view would lie outside it. The click goes to the viewport, which is the widget
    // that receives an item view's mouse events.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
    return success();
}

QJsonObject UiAutomation::_tray(const QString& press)
{
    QSystemTrayIcon* tray = _windowService.trayIcon();
    if (!tray)
        return failure(QStringLiteral("the tray icon is not up yet"));
    // What the platform reports for a press of that button on the icon.
    if (press == QLatin1String("primary"))
        emit tray->activated(QSystemTrayIcon::Trigger);
    else if (press == QLatin1String("secondary")) {
        // The tray opens the icon's own menu, then reports the press.
        if (QMenu* menu = tray->contextMenu())
            menu->popup(QCursor::pos());
        // popup() returns at once, unlike exec(), so the press is reported while the menu is open.
        emit tray->activated(QSystemTrayIcon::Context);
    } else
        return failure(QStringLiteral("press is \"primary\" or \"secondary\""));
    return success();
}

QJsonObject UiAutomation::_menu(const QString& action)
{
    QMenu* menu = _windowService.trayMenu();
    // Items are found by object name, whether or not the menu is open.
    QAction* item = menu ? menu->findChild<QAction*>(action) : nullptr;
    if (!item)
        return failure(QStringLiteral("no tray menu item \"%1\"").arg(action));
    // Answer first: the exit item ends the process inside trigger().
    QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
    // The queued trigger runs once control is back in the event loop, after _onRequest has written
    // and flushed this answer.
    return success();
}

int UiAutomation::_rowCount() const
{
    AppViewModels* viewModels = _app.viewModels();
    return viewModels && viewModels->hasNotification() ? viewModels->notification().state()->notifications.size() : 0;
}

// Returns true when the rows are already there, so the caller answers at once. Otherwise it
// returns false and leaves a watch that answers once: waiting for 3 rows, a published list of 1 is
// passed over and a list of 3 sends the reply. The watch belongs to the client's socket, so a
// client that disconnects takes the watch and its connections along.
bool UiAutomation::_waitRows(QLocalSocket* client, int count)
{
    if (_rowCount() >= count)
        return true;
    // No polling: look again at each published list, from the moment the screen that holds
    // the list exists (at the end of start-up, or after a login).
    auto* watch = new QObject(client);
    const auto check = [this, client, count, watch] {
        // deleteLater() removes the watch only on return to the event loop, so another list could
        // be published before that. The property lives on the watch because the lambdas are copied
        // and could not share a plain flag.
        if (_rowCount() < count || watch->property("answered").toBool())
            return;
        watch->setProperty("answered", true);
        send(client, success());
        watch->deleteLater();
    };
    const auto watchViewModel = [this, watch, check] {
        AppViewModels* viewModels = _app.viewModels();
        // Runs again at each route change until the view model exists. The "watching" mark then
        // keeps later route changes from connecting a second time.
        if (!viewModels || !viewModels->hasNotification() || watch->property("watching").toBool())
            return;
        watch->setProperty("watching", true);
        connect(&viewModels->notification(), &ViewModelBase::stateChanged, watch, check);
        // Rows may have arrived before the connection was made, and no further signal need follow.
        check();
    };
    const auto watchRoutes = [this, watch, watchViewModel] {
        // The navigator exists only once loading is over, so during the splash this step waits for
        // `loaded`. It stays null if local storage could not be opened.
        if (RouteNavigator* navigator = _app.navigator())
            connect(navigator, &RouteNavigator::currentRouteChanged, watch, watchViewModel);
        watchViewModel();
    };
    if (_app.isLoading())
        connect(&_app, &App::loaded, watch, watchRoutes);
    else
        watchRoutes();
    return false;
}

#ifdef TOVANEL_FAULT_TRIGGERS
QJsonObject UiAutomation::_fault(const QString& kind)
{
    // Answered first, so the test knows the fault is on its way.
    if (kind == QLatin1String("crash"))
        QTimer::singleShot(0, [] { crashForTest(); });
    else if (kind == QLatin1String("hang"))
        QTimer::singleShot(0, [] {
            // The timer fires on the application's own thread, so this loop stops all event
            // handling there; sleeping keeps the hang from using up a processor core.
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        });
    else
        return failure(QStringLiteral("kind is \"crash\" or \"hang\""));
    return success();
}
#endif
