#pragma once

#include <QWidget>

#include <functional>

// Darkens the screen behind an open side bar; a press on it calls `onPressed` (which closes
// the bar) and goes no further.
class Scrim : public QWidget {
public:
    Scrim(std::function<void()> onPressed, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onPressed;
};
