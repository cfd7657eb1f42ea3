/*
 * Paints the button by hand as an accent circle, darker while pressed, with a 24-pixel arrow
 * centred on it.
 */
#include "views/widgets/scroll_to_top_button.h"

#include "views/widgets/theme.h"

#include <QPainter>

ScrollToTopButton::ScrollToTopButton(QWidget* parent) : QAbstractButton(parent), _arrow(QStringLiteral(":/assets/icons/arrow_upward.svg"))
{
    setObjectName(QStringLiteral("scrollToTop"));
    setAccessibleName(QStringLiteral("맨 위로"));
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ScrollToTopButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? Theme::accent.darker(115) : Theme::accent);
    // The inset keeps the antialiased edge inside the widget: 48 pixels square holds a circle 46
    // across.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    QRectF glyph(0, 0, 24, 24);
    glyph.moveCenter(QRectF(rect()).center());
    _arrow.render(&painter, glyph);
}
