/*
 * Draws three quarters of a ring and turns it once every 1.2 seconds. Showing the widget starts an
 * endless animation and hiding it stops it; each new value only asks for a repaint, and paintEvent
 * reads the current angle itself.
 */
#include "views/widgets/progress_ring.h"

#include "views/widgets/theme.h"

#include <QPainter>

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent)
{
    setFixedSize(40, 40);
    _turn.setStartValue(0.0);
    _turn.setEndValue(360.0);
    _turn.setDuration(1200);
    _turn.setLoopCount(-1);
    connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressRing::showEvent(QShowEvent*)
{
    _turn.start();
}

void ProgressRing::hideEvent(QHideEvent*)
{
    _turn.stop();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::accent, 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The 4 px inset leaves room for the pen, which reaches 2 px beyond the line it follows.
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    const double angle = _turn.currentValue().toDouble();
    // Starts at twelve o'clock, 90 degrees in Qt, and goes clockwise as the angle grows: at 90 the
    // start is 0, three o'clock.
    painter.drawArc(ring, static_cast<int>((90 - angle) * 16), 270 * 16);
}
