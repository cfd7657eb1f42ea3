#pragma once

#include <QString>
#include <QVariant>

// The route stack as a screen sees it; view models change routes through it.
class Navigator {
public:
    virtual ~Navigator() = default;

    // Pushes the route and removes every other one, so that it is the only route left.
    virtual void pushAndRemoveAll(const QString& route) = 0;

    // Puts the route's screen over the current one, which stays as it is underneath.
    virtual void push(const QString& route) { pushAndRemoveAll(route); }
    // Takes the top screen away and shows the one under it again; nothing when it is the last.
    virtual void pop() {}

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
