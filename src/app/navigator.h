#pragma once

#include <QString>

// The route stack as a screen sees it; view models change routes through it.
class Navigator {
public:
    virtual ~Navigator() = default;

    // Pushes the route and removes every other one, so that it is the only route left.
    virtual void pushAndRemoveAll(const QString& route) = 0;
};
