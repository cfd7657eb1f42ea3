#pragma once

#include "services/unread_badge_icon.h"
#include "views/widgets/theme.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <QSvgRenderer>

// Paints one conversation card of the list: the whole card is a flat button, light blue while
// the conversation has unread messages, with the sender's name, up to three lines of the
// latest message (an ellipsis when cut), its time at the bottom right, and a red badge with
// the unread count at the top right. A silenced conversation has a small struck-through bell
// after the name; the card the keyboard is on has a blue ring while the list has focus. One
// delegate paints every row, so a list of thousands costs no widgets; pressing a card is the
// list view's click.
class NoticidationCardWidget : public QStyledItemDelegate {
    Q_OBJECT
public:
    static inline const QColor unreadBackground{0xE0, 0xF7, 0xFF};
    static constexpr QColor badgeColour = UnreadBadgeIcon::badgeColour;  // the tray icon's red
    static constexpr QColor focusRingColour = Theme::accent;
    static constexpr int focusRingWidth = 2;
    static constexpr int mutedBellSize = 16;

    explicit NoticidationCardWidget(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The card's size from a rough count of its lines, without laying its text out: a stand-in
    // that costs little for a list of thousands, until the card is measured.
    QSize estimatedSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // The lines of a message as the card shows them: wrapped to `width`, at most three, the
    // last one cut with an ellipsis when more would follow. Only the part of the message
    // that three lines could hold is laid out, however long the message.
    static QStringList contentLines(const QString& contents, int width);

private:
    int _lineCount(const QString& contents, int width) const;

    // Laying text out is the dear part of a card's height; a list taken again (after a
    // reconnection, say) holds mostly texts already measured, so line counts are kept per
    // text for the current width.
    mutable QHash<QString, int> _lineCounts;
    mutable int _lineCountsWidth = -1;
    // Drawn as vectors, so the bell stays sharp at any pixel ratio.
    mutable QSvgRenderer _mutedBell;
};
