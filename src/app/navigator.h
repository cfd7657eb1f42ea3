#pragma once

#include <QString>
#include <QVariant>

// The route stack as a screen sees it; view models change routes through it.
class Navigator {
public:
    virtual ~Navigator() = default;

    // Pushes the route and removes every other one, so that it is the only route left.
    virtual void pushAndRemoveAll(const QString& route) = 0;

    // Replaces the current page by an unnamed page that shows the screen of `route` given
    // `argument` (the notification screen takes the agent's user id as text); the page it
    // replaces leaves the history, so going back cannot return to it. A navigator that passes
    // no arguments makes the named route the only one, which loses nothing for the
    // notification screen: it then reads the user id that the login has just stored.
    virtual void replaceWith(const QString& route, const QVariant& argument)
    {
        Q_UNUSED(argument);
        pushAndRemoveAll(route);
    }
};
