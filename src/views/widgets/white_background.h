#pragma once

#include <QPalette>
#include <QWidget>

// Screens sit on white; the window itself is transparent, so each one fills its own background.
inline void fillWhite(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
}
