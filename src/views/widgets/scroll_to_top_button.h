#pragma once

#include <QAbstractButton>
#include <QSvgRenderer>

// The round accent button with the white arrow that takes a list back to its top; named
// "scrollToTop" for the tests and the UI automation, "맨 위로" for screen readers. It never
// takes the keyboard focus.
class ScrollToTopButton : public QAbstractButton {
public:
    static constexpr int size = 48;  // px, square

    explicit ScrollToTopButton(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer _arrow;
};
