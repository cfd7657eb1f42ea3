#pragma once

#include <QString>

#include <memory>

class RouteNavigator;

// The navigation guard: a route pushed while nobody is signed in gives way to "/login" once
// the current frame is done. "/update" stays reachable without a login.
class RouteChangeObserver : public std::enable_shared_from_this<RouteChangeObserver> {
public:
    void didPush(const QString& route, const QString& previousRoute);

    void attach(std::weak_ptr<RouteNavigator> navigator) { _navigator = std::move(navigator); }
    void detach() { _navigator.reset(); }

private:
    std::weak_ptr<RouteNavigator> _navigator;
};
