#include "platform/taskbar_badge.h"

#include <QWidget>

namespace {

class WindowIconBadge final : public TaskbarBadge {
public:
    explicit WindowIconBadge(QWidget* window) : _window(window) {}

    void show(const Count& count) override { _window->setWindowIcon(count.count > 0 ? count.iconWithBadge : count.plainIcon); }

private:
    QWidget* _window;
};

}  // namespace

std::unique_ptr<TaskbarBadge> TaskbarBadge::create(QWidget* window)
{
    return std::make_unique<WindowIconBadge>(window);
}
