/*
 * Darkens what lies beneath it with black at 138 of 255, about 54 percent, and calls back on any
 * mouse press.
 */
#include "views/widgets/scrim.h"

#include <QMouseEvent>
#include <QPainter>

Scrim::Scrim(std::function<void()> onPressed, QWidget* parent) : QWidget(parent), _onPressed(std::move(onPressed)) {}

void Scrim::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void Scrim::mousePressEvent(QMouseEvent* event)
{
    // An accepted press does not travel on to the parent widget.
    event->accept();
    _onPressed();
}
