#pragma once

#include "services/unread_badge_icon.h"
#include "views/widgets/theme.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QTimer>

// Paints one conversation card of the list: the whole card is a flat button, light blue while
// the conversation has unread messages, with the sender's name, up to three lines of the
// latest message (an ellipsis when cut), its time at the bottom right, and a red badge with
// the unread count at the top right. A silenced conversation has a small struck-through bell
// after the name; the card the keyboard is on has a blue ring while the list has focus. One
// delegate paints every row, so a list of thousands costs no widgets; pressing a card is the
// list view's click. A fetched list of thousands opens at once: only the top rows are
// measured before the first frame.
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

    // The lines of a message as the card shows them: wrapped to `width`, at most three, the
    // last one cut with an ellipsis when more would follow. Only the part of the message
    // that three lines could hold is laid out, however long the message.
    static QStringList contentLines(const QString& contents, int width);

    // Rows this near the top are measured before they are first laid out; the others start
    // with an estimate and are measured in short slices while the program is idle.
    static constexpr int exactRows = 64;

private:
    int _lineCount(const QString& contents, int width, bool mayEstimate) const;
    void _measurePending();

    // Laying text out is the dear part of a card's height; the list asks for every row's
    // height again after each change, so line counts are kept per text for the current width.
    mutable QHash<QString, int> _lineCounts;
    mutable int _lineCountsWidth = -1;
    // Texts whose height is still an estimate, in the order they were met, top rows first.
    mutable QHash<QString, int> _estimates;
    mutable QStringList _pending;
    mutable QTimer _measureTimer;
    mutable bool _isRelayoutQueued = false;
    // Drawn as vectors, so the bell stays sharp at any pixel ratio.
    mutable QSvgRenderer _mutedBell;
};
