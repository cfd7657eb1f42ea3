#pragma once

#include <QComboBox>
#include <QWheelEvent>

// A choice on a page that scrolls: the wheel over it scrolls the page, as it does over any
// other part of the page, unless the agent has picked the box (clicked it or tabbed to it),
// when it steps through the choices as a combo box does. Qt's own box takes the focus and the
// value from any wheel that passes over it, so scrolling down the page changed a setting.
class PageComboBox : public QComboBox {
public:
    explicit PageComboBox(QWidget* parent = nullptr) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (!hasFocus()) {
            event->ignore();  // on to the page
            return;
        }
        QComboBox::wheelEvent(event);
    }
};
