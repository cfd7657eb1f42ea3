#pragma once

#include "core/navigator.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;
class QWidget;
class RouteChangeObserver;

// The route stack of the window: each route is a page in a stacked widget, the top one shown.
// Pages it drops are deleted later, never inside the call, because the call usually comes
// from a button on the page being dropped.
class RouteNavigator : public QObject, public Navigator, public std::enable_shared_from_this<RouteNavigator> {
    Q_OBJECT
public:
    // Makes the page of a route; `argument` is null for named routes.
    using PageBuilder = std::function<QWidget*(const QString& route, const QVariant& argument, std::shared_ptr<Navigator> navigator)>;

    RouteNavigator(QStackedWidget* host, PageBuilder builder);
    ~RouteNavigator() override;

    // Attaches the one observer that hears of every push, the first one included.
    void setObserver(std::shared_ptr<RouteChangeObserver> observer);
    // Shows `route` as the first and only route.
    void start(const QString& initialRoute);

    void pushAndRemoveAll(const QString& route) override;
    void replaceWith(const QString& route, const QVariant& argument) override;
    void push(const QString& route) override;
    void pop() override;

    // The screen on top (the route it shows, named or not), empty before the first push.
    QString currentRoute() const;
    // The screens from bottom to top.
    QStringList routes() const;

signals:
    void currentRouteChanged(const QString& route);

private:
    struct Page {
        QString route;
        QPointer<QWidget> widget;
    };

    QWidget* _buildPage(const QString& route, const QVariant& argument);
    void _show(Page page);
    void _drop(Page& page);

    QPointer<QStackedWidget> _host;
    PageBuilder _builder;
    std::shared_ptr<RouteChangeObserver> _observer;
    std::vector<Page> _pages;
};
