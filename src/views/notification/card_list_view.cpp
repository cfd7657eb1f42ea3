#include "views/notification/card_list_view.h"

#include "core/startup_trace.h"
#include "views/notification/noticidation_card_widget.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Idle measuring works in slices this short, so scrolling and live messages go on meanwhile.
constexpr int measureSliceMs = 8;
constexpr int scrollStep = 24;

}  // namespace

CardListView::CardListView(OpenCard openCard, OpenMenu openMenu, QWidget* parent)
    : QListView(parent), _openCard(std::move(openCard)), _openMenu(std::move(openMenu)), _card(new NoticidationCardWidget(this))
{
    setItemDelegate(_card);
    // The heights are kept for cards as wide as the list, scrolled by the pixel.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(scrollStep);
    _measureTimer.setInterval(0);
    connect(&_measureTimer, &QTimer::timeout, this, &CardListView::_measureInIdleSlices);
}

void CardListView::setModel(QAbstractItemModel* newModel)
{
    if (QAbstractItemModel* old = model()) {
        disconnect(old, &QAbstractItemModel::rowsMoved, this, &CardListView::_rowsMoved);
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &CardListView::_rowsRemoved);
        disconnect(old, &QAbstractItemModel::layoutChanged, this, &CardListView::_forgetHeights);
    }
    QListView::setModel(newModel);
    if (newModel) {
        connect(newModel, &QAbstractItemModel::rowsMoved, this, &CardListView::_rowsMoved);
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, &CardListView::_rowsRemoved);
        connect(newModel, &QAbstractItemModel::layoutChanged, this, &CardListView::_forgetHeights);
    }
}

// A new model and a model reset come here too.
void CardListView::setRootIndex(const QModelIndex& index)
{
    _forgetHeights();
    QListView::setRootIndex(index);
}

void CardListView::_forgetHeights()
{
    _needsMeasuring = true;
}

// Qt asks for a layout after every change of the rows; the changes have been taken in one by
// one by then, so only a list taken whole, or another width, is measured here.
void CardListView::doItemsLayout()
{
    if (_needsMeasuring || viewport()->width() != _measuredWidth || _heights.size() != _rowCount())
        _measureAll();
    QAbstractItemView::doItemsLayout();
}

void CardListView::_measureAll()
{
    _needsMeasuring = false;
    _measuredWidth = viewport()->width();
    _heights.reset(_rowCount());
    _measureRows(0, _heights.size() - 1);
}

// Cards near the top, and cards measured before, are measured exactly; the others get an
// estimate, and their turn in the idle slices.
bool CardListView::_measureRows(qsizetype first, qsizetype last)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    bool changed = false;
    bool estimated = false;
    for (qsizetype row = first; row <= last; ++row) {
        const bool exactly = row < exactRows || !_heights.isEstimated(row);
        const int before = _heights.height(row);
        _heights.set(row, _measure(option, row, exactly), !exactly);
        changed = changed || _heights.height(row) != before;
        estimated = estimated || !exactly;
    }
    if (estimated)
        _measureTimer.start();
    return changed;
}

int CardListView::_measure(const QStyleOptionViewItem& option, qsizetype row, bool exactly) const
{
    const QModelIndex index = _index(row);
    return (exactly ? _card->sizeHint(option, index) : _card->estimatedSizeHint(option, index)).height();
}

void CardListView::_measureInIdleSlices()
{
    if (_needsMeasuring)
        return _measureTimer.stop();  // the list taken whole is measured afresh
    QElapsedTimer slice;
    slice.start();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    qsizetype firstChanged = -1;
    qsizetype row = _heights.firstEstimatedFrom(0);
    while (row >= 0 && slice.elapsed() < measureSliceMs) {
        const int before = _heights.height(row);
        _heights.set(row, _measure(option, row, true), false);
        if (firstChanged < 0 && _heights.height(row) != before)
            firstChanged = row;
        row = _heights.firstEstimatedFrom(row + 1);
    }
    if (row < 0)
        _measureTimer.stop();
    if (firstChanged < 0)
        return;
    updateGeometries();
    if (_heights.top(firstChanged) < verticalOffset() + viewport()->height())
        viewport()->update();
}

// A card about to be painted is measured for real: its text is laid out for the paint anyway.
bool CardListView::_measureShownEstimates()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int top = verticalOffset();
    const int bottom = top + viewport()->height();
    bool changed = false;
    const qsizetype rows = std::min(_heights.size(), _rowCount());
    for (qsizetype row = _heights.rowAt(top); row >= 0 && row < rows && _heights.top(row) < bottom; ++row) {
        if (!_heights.isEstimated(row))
            continue;
        const int before = _heights.height(row);
        _heights.set(row, _measure(option, row, true), false);
        changed = changed || _heights.height(row) != before;
    }
    return changed;
}

void CardListView::_ensureMeasured() const
{
    // As QListView does, a layout asked for is carried out before anyone reads a place.
    if (_needsMeasuring)
        const_cast<CardListView*>(this)->executeDelayedItemsLayout();
}

// The scroll bar spans the cards as they now stand at once; Qt's own layout, asked for by the
// change, follows in the next turn of the event loop and finds nothing left to measure.
void CardListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (parent == rootIndex() && !_needsMeasuring) {
        _heights.insert(start, end - start + 1);
        _measureRows(start, end);
        updateGeometries();
    }
    QListView::rowsInserted(parent, start, end);
}

void CardListView::_rowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent == rootIndex() && !_needsMeasuring) {
        _heights.erase(first, last - first + 1);
        updateGeometries();
    }
}

void CardListView::_rowsMoved(const QModelIndex& parent, int first, int last, const QModelIndex& destination, int row)
{
    if (_needsMeasuring)
        return;
    if (parent == rootIndex() && destination == rootIndex())
        _heights.move(first, last, row);
    else
        _forgetHeights();
}

void CardListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // A renewed card may need another number of lines.
    if (!_needsMeasuring && topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex()
        && _measureRows(topLeft.row(), std::min<qsizetype>(bottomRight.row(), _heights.size() - 1)))
        updateGeometries();
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void CardListView::updateGeometries()
{
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, _heights.total() - viewport()->height()));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void CardListView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // The text wraps at the list's width: another width, other heights.
    if (viewport()->width() != _measuredWidth) {
        _forgetHeights();
        scheduleDelayedItemsLayout();
    }
}

QRect CardListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    _ensureMeasured();
    const qsizetype row = index.row();
    if (row >= _heights.size())
        return {};
    return {0, _heights.top(row) - verticalOffset(), viewport()->width(), _heights.height(row)};
}

QModelIndex CardListView::indexAt(const QPoint& point) const
{
    _ensureMeasured();
    if (point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const qsizetype row = _heights.rowAt(point.y() + verticalOffset());
    return row >= 0 && row < _rowCount() ? _index(row) : QModelIndex();
}

// As QListView places a card: EnsureVisible moves only as far as it must.
void CardListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect card = visualRect(index);
    if (!card.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(card)) {
        viewport()->update(card);
        return;
    }
    const bool above = hint == EnsureVisible && card.top() < area.top();
    const bool below = hint == EnsureVisible && card.bottom() > area.bottom();
    int value = verticalScrollBar()->value();
    if (hint == PositionAtTop || above)
        value += card.top();
    else if (hint == PositionAtBottom || below)
        value += std::min(card.top(), card.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += card.top() - (area.height() - card.height()) / 2;
    verticalScrollBar()->setValue(value);
}

int CardListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int CardListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void CardListView::scrollContentsBy(int dx, int dy)
{
    scrollDirtyRegion(dx, dy);
    viewport()->scroll(dx, dy);
}

void CardListView::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    // A paint that comes before the layout asked for (a list taken whole) would show the new
    // rows at the old heights; QListView lays out here too.
    _ensureMeasured();
    // What the estimate got wrong shows in the scroll bar from the next turn on; the cards
    // painted now already stand where they belong.
    if (!_needsMeasuring && _measureShownEstimates())
        scheduleDelayedItemsLayout();

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State viewState = option.state;
    const bool enabled = viewState & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const int offset = verticalOffset();
    const QRect area = event->rect();
    const qsizetype rows = std::min(_heights.size(), _rowCount());
    QPainter painter(viewport());
    for (qsizetype row = _heights.rowAt(area.top() + offset); row >= 0 && row < rows && _heights.top(row) - offset <= area.bottom(); ++row) {
        const QModelIndex index = _index(row);
        option.rect = QRect(0, _heights.top(row) - offset, viewport()->width(), _heights.height(row));
        option.state = viewState;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && index == current) {
            option.state |= QStyle::State_HasFocus;
            if (state() == EditingState)
                option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == _hover);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    if (rows > 0)
        traceStartup("list painted");
}

// The hovered card, found where the item view finds its own: the pointer's moves over the
// list and the scrolls under a still pointer.
bool CardListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        _hover = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        _hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void CardListView::mouseMoveEvent(QMouseEvent* event)
{
    if (isVisible())
        _hover = indexAt(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void CardListView::verticalScrollbarValueChanged(int value)
{
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(pointer))
        _hover = indexAt(pointer);
    QListView::verticalScrollbarValueChanged(value);
}

QModelIndex CardListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const qsizetype rows = std::min(_heights.size(), _rowCount());
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return _index(0);
    const qsizetype row = current.row();
    const int page = viewport()->height();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        return _index(std::max<qsizetype>(row - 1, 0));
    case MoveDown:
    case MoveNext:
        return _index(std::min(row + 1, rows - 1));
    case MoveHome:
        return _index(0);
    case MoveEnd:
        return _index(rows - 1);
    case MovePageUp: {
        // The farthest card up whose whole height stays within a screen of this one's bottom.
        if (_heights.height(row) >= page)
            return _index(std::max<qsizetype>(row - 1, 0));
        const int reach = _heights.top(row) + _heights.height(row) - page;
        qsizetype target = std::max<qsizetype>(_heights.rowAt(std::max(reach, 0)), 0);
        if (_heights.top(target) < reach)
            ++target;
        return _index(std::min(target, row));
    }
    case MovePageDown: {
        // The farthest card down whose whole height stays within a screen of this one's top.
        if (_heights.height(row) >= page)
            return _index(std::min(row + 1, rows - 1));
        const int reach = _heights.top(row) + page;
        const qsizetype target = reach >= _heights.total() ? rows - 1 : _heights.rowAt(reach) - 1;
        return _index(std::clamp(target, row, rows - 1));
    }
    case MoveLeft:
    case MoveRight:
        return current;
    }
    return current;
}

void CardListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect area = rect.normalized().translated(0, verticalOffset());
    const qsizetype first = _heights.rowAt(std::max(area.top(), 0));
    const qsizetype last = _heights.rowAt(std::min(area.bottom(), _heights.total() - 1));
    QItemSelection selection;
    if (first >= 0 && last >= first)
        selection.select(_index(first), _index(last));
    selectionModel()->select(selection, command);
}

QRegion CardListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() || range.right() < modelColumn())
            continue;
        const QRect first = visualRect(_index(range.top()));
        const QRect last = visualRect(_index(range.bottom()));
        region += first.united(last).intersected(viewport()->rect());
    }
    return region;
}

void CardListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // A screen reader hears which card the keyboard is on.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void CardListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const int key = event->key();
    // Not the view's `activated`: some styles activate on a single click, which would open a
    // clicked card twice.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
        event->accept();
        _openCard(current);
        return;
    }
    if ((key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) && current.isValid()) {
        event->accept();
        _openMenuOnCard(current);
        return;
    }
    QListView::keyPressEvent(event);
}

// A right click names its card by where it is; the system's keyboard request (the menu key on
// some desktops) is for the focused card.
void CardListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            _openMenu(index, event->globalPos(), false);
    } else if (currentIndex().isValid()) {
        _openMenuOnCard(currentIndex());
    }
    event->accept();
}

void CardListView::_openMenuOnCard(const QModelIndex& index)
{
    scrollTo(index);
    _openMenu(index, viewport()->mapToGlobal(visualRect(index).center()), true);
}

QModelIndex CardListView::_index(qsizetype row) const
{
    return model()->index(int(row), modelColumn(), rootIndex());
}

qsizetype CardListView::_rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}
