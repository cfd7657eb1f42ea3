#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

// The name a screen reader says for `widget`.
inline QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The controls under `root` (buttons, check boxes, text fields, lists) that a screen reader
// would announce without a name, each by its object name or else its class, so a failure
// says which. A combo box's own drop-down list is part of the box, not a control of its own.
inline QStringList unnamedControls(QWidget* root)
{
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)
                               || qobject_cast<QAbstractItemView*>(widget);
        bool isInsideComboBox = false;
        for (QWidget* ancestor = widget->parentWidget(); ancestor && ancestor != root; ancestor = ancestor->parentWidget())
            isInsideComboBox = isInsideComboBox || qobject_cast<QComboBox*>(ancestor);
        if (isControl && !isInsideComboBox && accessibleName(widget).trimmed().isEmpty())
            unnamed.append(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName());
    }
    return unnamed;
}
