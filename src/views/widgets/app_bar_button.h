#pragma once

#include <QIcon>
#include <QPushButton>

// A round, flat icon button of an app bar (the list's menu, the settings' back arrow): 40 px,
// a 24 px icon, grey under the pointer, and named for screen readers as its tooltip says.
// `showsFocus` greys it while it has the keyboard focus too.
inline QPushButton* appBarButton(const QString& objectName, const QString& iconPath, const QString& name, bool showsFocus, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPath));
    button->setIconSize({24, 24});
    button->setFixedSize(40, 40);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; background: transparent; }"
                                         "QPushButton:hover%1 { background: #F0F2F4; }")
                              .arg(showsFocus ? QStringLiteral(", QPushButton:focus") : QString()));
    return button;
}
