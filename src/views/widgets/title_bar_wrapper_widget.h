#pragma once

#include <QWidget>

class QAbstractButton;

// Puts the program's own title bar above a screen: icon, title, and the minimise,
// maximise/restore and close buttons, with the bar as the handle that drags the window.
// The window has no system caption, so this bar is the only one.
class TitleBarWrapperWidget : public QWidget {
    Q_OBJECT
public:
    explicit TitleBarWrapperWidget(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }

    // Whether the pointer is over that button's cell.
    bool isMinimizeHovered() const;
    bool isMaximizeHovered() const;
    bool isCloseHovered() const;

private:
    QWidget* _child;
    QAbstractButton* _minimize;
    QAbstractButton* _maximize;
    QAbstractButton* _close;
};
