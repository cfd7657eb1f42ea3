#pragma once

#include "views/widgets/white_background.h"

#include <QScrollArea>

// Holds a screen's content so that the window never has to be taller than the screen: a
// short screen at a large scaling (1366 x 768 at 200 % leaves 344 pixels) gives the window
// less height than the content wants, and the content then scrolls instead of pushing the
// window's bottom off the screen or squeezing its controls together. At the window's normal
// size everything fits and no bar shows, so the screen looks as it always did.
inline QScrollArea* scrollingPage(QWidget* content, QWidget* parent)
{
    // Never shorter than it wants to be: the area scrolls rather than shrink the controls.
    content->setSizePolicy(content->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    fillWhite(content);
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Tab goes to the controls, not to the area; the area follows the focused one.
    area->setFocusPolicy(Qt::NoFocus);
    fillWhite(area->viewport());
    area->setWidget(content);
    return area;
}
