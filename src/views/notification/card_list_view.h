#pragma once

#include "views/notification/card_heights.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QTimer>

#include <functional>

class NoticidationCardWidget;

// The conversation cards, one below the other, each as high as its message needs. QListView
// lays every row out again, asking each for its size, after any move, insertion, removal or
// change of a row: with cards of differing heights a live message then cost as much as the
// whole list. This view keeps the cards' heights as running sums instead and measures only
// the cards a change touches; a list taken whole measures the top `exactRows` at once and
// the rest in idle slices, from an estimate, so thousands of rows open without a stall.
// It is still a QListView (the same keyboard, wheel, clicks and accessibility), with one
// column, no hidden rows and no wrapping.
//
// Keyboard ways into a card: Enter or Return opens the focused card as a click does, and the
// menu key or Shift+F10 opens its menu as a right click does.
class CardListView : public QListView {
    Q_OBJECT
public:
    using OpenCard = std::function<void(const QModelIndex&)>;
    using OpenMenu = std::function<void(const QModelIndex&, const QPoint& globalPos, bool fromKeyboard)>;

    // Cards this near the top are measured before they are first laid out.
    static constexpr int exactRows = 64;

    CardListView(OpenCard openCard, OpenMenu openMenu, QWidget* parent = nullptr);

    // Whether some card's height is still an estimate, waiting for its idle slice.
    bool isMeasuring() const { return _measureTimer.isActive(); }

    void setModel(QAbstractItemModel* model) override;
    void setRootIndex(const QModelIndex& index) override;
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void verticalScrollbarValueChanged(int value) override;

private:
    QModelIndex _index(qsizetype row) const;
    qsizetype _rowCount() const;
    // The row's height as a card, exactly or from the estimate.
    int _measure(const QStyleOptionViewItem& option, qsizetype row, bool exactly) const;
    void _measureAll();
    // True when a card's height changed.
    bool _measureRows(qsizetype first, qsizetype last);
    void _measureInIdleSlices();
    bool _measureShownEstimates();
    void _forgetHeights();
    void _ensureMeasured() const;
    void _rowsMoved(const QModelIndex& parent, int first, int last, const QModelIndex& destination, int row);
    void _rowsRemoved(const QModelIndex& parent, int first, int last);
    void _openMenuOnCard(const QModelIndex& index);

    OpenCard _openCard;
    OpenMenu _openMenu;
    NoticidationCardWidget* _card;
    CardHeights _heights;
    // The width the heights were measured at; text wraps otherwise at another.
    int _measuredWidth = -1;
    // A list taken whole waits for its measuring until the layout comes.
    bool _needsMeasuring = true;
    QTimer _measureTimer;
    // The card under the pointer, as the item view finds it (it keeps its own to itself).
    QPersistentModelIndex _hover;
};
