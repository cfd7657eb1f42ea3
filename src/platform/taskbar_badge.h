#pragma once

#include <QIcon>
#include <QString>

#include <memory>

class QWidget;

// The number of unread conversations where the system's taskbar shows it. The Windows taskbar
// lays a small picture over the window's button (its overlay icon), so the window icon stays
// plain there and the count is not drawn twice; Linux taskbars show only the window icon, so
// the count goes onto it. The pictures come from the caller: this layer draws nothing.
class TaskbarBadge {
public:
    struct Count {
        int count = 0;        // zero takes the count off
        QIcon plainIcon;      // the window icon without the count
        QIcon iconWithBadge;  // the plain icon with the badge drawn on
        QIcon badge;          // the badge alone, filling its square
        QString description;  // what a screen reader says of the badge
    };

    // For `window`, which outlives what this returns.
    static std::unique_ptr<TaskbarBadge> create(QWidget* window);
    virtual ~TaskbarBadge() = default;

    virtual void show(const Count& count) = 0;
};
