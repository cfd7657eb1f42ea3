/*
 * Keeps a stack of pages in step with a stacked widget. A change builds or uncovers a page, makes
 * it current, announces the route and only then drops an old page. Pushes also reach the observer,
 * last of all, so it finds the finished stack. The object must already be owned by a shared
 * pointer when an observer is set or a page is built.
 */
#include "app/route_navigator.h"

#include "app/route_change_observer.h"

#include <QStackedWidget>

#include <optional>

RouteNavigator::RouteNavigator(QStackedWidget* host, PageBuilder builder) : _host(host), _builder(std::move(builder)) {}

RouteNavigator::~RouteNavigator()
{
    if (_observer)
        _observer->detach();
}

void RouteNavigator::setObserver(std::shared_ptr<RouteChangeObserver> observer)
{
    if (_observer)
        _observer->detach();
    _observer = std::move(observer);
    // The navigator owns the observer, so the observer gets only a weak pointer; two shared ones
    // would keep each other alive.
    if (_observer)
        _observer->attach(weak_from_this());
}

void RouteNavigator::start(const QString& initialRoute)
{
    pushAndRemoveAll(initialRoute);
}

void RouteNavigator::pushAndRemoveAll(const QString& route)
{
    const QString previous = currentRoute();
    std::vector<Page> dropped = std::move(_pages);
    _pages.clear();
    // The new page goes up before the old ones are removed, so the stacked widget does not fall
    // back to one of them in between.
    _show(Page{route, _buildPage(route, {})});
    for (Page& page : dropped)
        _drop(page);
    if (_observer)
        _observer->didPush(route, previous);
}

void RouteNavigator::replaceWith(const QString& route, const QVariant& argument)
{
    // A replacement is not a push: the guard does not hear of it.
    std::optional<Page> replaced;
    // With pages a and b, a replacement c leaves a and c; an empty stack just gains c.
    if (!_pages.empty()) {
        replaced = std::move(_pages.back());
        _pages.pop_back();
    }
    _show(Page{route, _buildPage(route, argument)});
    if (replaced)
        _drop(*replaced);
}

void RouteNavigator::push(const QString& route)
{
    const QString previous = currentRoute();
    _show(Page{route, _buildPage(route, {})});
    if (_observer)
        _observer->didPush(route, previous);
}

void RouteNavigator::pop()
{
    // The last page stays, so the window keeps a screen.
    if (_pages.size() < 2)
        return;
    Page top = std::move(_pages.back());
    _pages.pop_back();
    if (_host && _pages.back().widget)
        _host->setCurrentWidget(_pages.back().widget);
    emit currentRouteChanged(currentRoute());
    _drop(top);
}

QString RouteNavigator::currentRoute() const
{
    return _pages.empty() ? QString() : _pages.back().route;
}

QStringList RouteNavigator::routes() const
{
    QStringList names;
    for (const Page& page : _pages)
        names << page.route;
    return names;
}

QWidget* RouteNavigator::_buildPage(const QString& route, const QVariant& argument)
{
    return _builder(route, argument, shared_from_this());
}

void RouteNavigator::_show(Page page)
{
    if (_host && page.widget) {
        _host->addWidget(page.widget);
        _host->setCurrentWidget(page.widget);
    }
    // Stored before the signal, so a listener that calls currentRoute() gets the new page.
    _pages.push_back(std::move(page));
    emit currentRouteChanged(currentRoute());
}

void RouteNavigator::_drop(Page& page)
{
    if (!page.widget)
        return;
    if (_host)
        _host->removeWidget(page.widget);
    page.widget->hide();
    page.widget->deleteLater();
}
