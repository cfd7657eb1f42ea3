#pragma once

#include "models/notification_model.h"

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class ConversationList;

// The conversation rows of one published state, most recent first; it never changes once
// made. A live message publishes a new list thousands of times a minute, and a flat copy of
// thousands of rows (each reference count touched when copied and again when the old list
// goes) made that cost grow with the list. Here the rows sit in a shallow tree that
// successive lists share: chunks of at most `chunkCapacity` rows, segments of at most
// `segmentCapacity` chunks, and the list's own table of segments. A new list copies that
// table and only the segments and chunks on the way to the row that left and to the front.
// Copying a list copies one pointer.
class NotificationList {
public:
    using Row = std::shared_ptr<NotificationModel>;
    using value_type = Row;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using const_reference = const Row&;
    using reference = const Row&;

    // Copying a changed chunk or segment stays cheap, and the table stays short: a few dozen
    // segments for the ten thousand rows of a busy agent.
    static constexpr qsizetype chunkCapacity = 64;
    static constexpr qsizetype segmentCapacity = 16;

private:
    // Each row carries the rank it got when it went to the front: ranks fall from the front to
    // the back, so a row is found again from its rank alone, however far it has moved down.
    struct Slot {
        Row row;
        qint64 rank = 0;
        // The row's conversation, fixed for its life: taking a list indexes it from the
        // chunks alone instead of visiting every row's latest message.
        qint64 consultingId = 0;
    };
    template <typename Child>
    struct Node {
        std::vector<Child> children;
    };
    // What a parent keeps of a child node, so that finding a position or a rank, and
    // renumbering after a change, read the parent alone.
    template <typename Child>
    struct Ref {
        using ChildType = Child;
        std::shared_ptr<const Node<Child>> node;
        qsizetype start = 0;  // the position of its first row within the parent
        qsizetype count = 0;  // the rows under it
        qint64 lowestRank = 0;
    };
    using ChunkRef = Ref<Slot>;
    using SegmentRef = Ref<ChunkRef>;
    // Where a row stands.
    struct Place {
        qsizetype segment = 0;
        qsizetype chunk = 0;
        qsizetype slot = 0;
    };
    struct Table {
        std::vector<SegmentRef> segments;
        qsizetype size = 0;
        // `position` is inside the list.
        Place placeOf(qsizetype position) const;
        const ChunkRef& chunkAt(const Place& place) const
        {
            return segments[std::size_t(place.segment)].node->children[std::size_t(place.chunk)];
        }
        const Slot& slotAt(const Place& place) const { return chunkAt(place).node->children[std::size_t(place.slot)]; }
    };
    // The edits, in the source file.
    struct Tree;

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Row;
        using difference_type = qsizetype;
        using pointer = const Row*;
        using reference = const Row&;

        const_iterator() = default;

        reference operator*() const { return _table->slotAt(_place).row; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type offset) const { return *(*this + offset); }

        const_iterator& operator++()
        {
            ++_position;
            if (++_place.slot == _table->chunkAt(_place).count) {
                _place.slot = 0;
                if (std::size_t(++_place.chunk) == _table->segments[std::size_t(_place.segment)].node->children.size()) {
                    _place.chunk = 0;
                    ++_place.segment;
                }
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--()
        {
            --_position;
            if (_place.slot > 0) {
                --_place.slot;
                return *this;
            }
            if (_place.chunk > 0) {
                --_place.chunk;
            } else {
                --_place.segment;
                _place.chunk = qsizetype(_table->segments[std::size_t(_place.segment)].node->children.size()) - 1;
            }
            _place.slot = _table->chunkAt(_place).count - 1;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(difference_type offset)
        {
            _moveTo(_position + offset);
            return *this;
        }
        const_iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend const_iterator operator+(const_iterator at, difference_type offset) { return at += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator at) { return at += offset; }
        friend const_iterator operator-(const_iterator at, difference_type offset) { return at -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a._position - b._position; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a._position == b._position; }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) { return a._position <=> b._position; }

    private:
        friend class NotificationList;
        const_iterator(const Table* table, qsizetype position) : _table(table) { _moveTo(position); }
        void _moveTo(qsizetype position);

        const Table* _table = nullptr;
        qsizetype _position = 0;
        Place _place;
    };
    using iterator = const_iterator;

    NotificationList() = default;
    // Not explicit: a list of rows taken whole (a fetch, a logout, a test's fixture) is a list.
    NotificationList(const QList<Row>& rows);
    NotificationList(std::initializer_list<Row> rows);

    qsizetype size() const { return _table ? _table->size : 0; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }

    const Row& operator[](qsizetype position) const;
    const Row& at(qsizetype position) const { return (*this)[position]; }
    // An empty pointer outside the list.
    Row value(qsizetype position) const { return position >= 0 && position < size() ? (*this)[position] : Row(); }
    const Row& first() const;
    const Row& constFirst() const { return first(); }
    const Row& last() const;
    const Row& constLast() const { return last(); }

    const_iterator begin() const { return {_table.get(), 0}; }
    const_iterator end() const { return {_table.get(), size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // This list less its last row; what the change does not reach is shared with this list.
    NotificationList withoutLast() const;

    // This very list (or a copy of it), not merely one with the same rows.
    bool isSameListAs(const NotificationList& other) const { return _table == other._table; }
    // The same rows (the same objects) in the same order.
    friend bool operator==(const NotificationList& a, const NotificationList& b)
    {
        return a.isSameListAs(b) || (a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin()));
    }

private:
    friend class ConversationList;

    explicit NotificationList(std::shared_ptr<const Table> table) : _table(std::move(table)) {}
    static NotificationList _fromRange(const Row* first, qsizetype count);

    // The conversation and the rank of every row, from the front.
    template <typename Visit>
    void _forEachRanked(Visit visit) const
    {
        if (_table)
            for (const SegmentRef& segment : _table->segments)
                for (const ChunkRef& chunk : segment.node->children)
                    for (const Slot& slot : chunk.node->children)
                        visit(slot.consultingId, slot.rank);
    }
    // The highest rank in the list; 0 when it is empty.
    qint64 _topRank() const;
    // The rank of the last row; the list is not empty.
    qint64 _lowestRank() const;
    // Where the row of `rank` stands; -1 when the list does not hold it.
    qsizetype _positionOf(qint64 rank) const;
    // The row of `rank`, if the list holds it.
    const Row* _find(qint64 rank) const;
    // This list with `row`, ranked above every other, in front, and without the row of
    // `removedRank` (which it holds). What the change does not reach is shared with this list.
    NotificationList _withFront(Row row, qint64 rank, std::optional<qint64> removedRank) const;

    std::shared_ptr<const Table> _table;
};

// How a published list came from the one published before it. A live message changes one row
// of thousands; whoever follows the list (the screen's model, the tray's count) takes in that
// row instead of comparing every row, provided it holds `before`; anything else is taken whole.
struct NotificationListChange {
    enum class Kind {
        // A list taken whole: a fetch, a logout, a state made elsewhere.
        replaced,
        // The same rows in the same order (a conversation silenced, say).
        none,
        // The row at `from` of `before` left, and its renewal stands in front.
        moved,
        // A row of a new conversation stands in front; with `droppedLast`, the last row of
        // `before` made room for it.
        inserted,
        // The rows at `positions` changed their counts in place.
        countsChanged,
    };
    Kind kind = Kind::replaced;
    NotificationList before;
    qsizetype from = -1;
    bool droppedLast = false;
    QList<qsizetype> positions;

    // `list` again, as it was.
    static NotificationListChange unchanged(const NotificationList& list)
    {
        NotificationListChange change;
        change.kind = Kind::none;
        change.before = list;
        return change;
    }

    // Whether this change leads from `list` (which the follower holds) to the next list.
    bool appliesTo(const NotificationList& list) const { return kind != Kind::replaced && before.isSameListAs(list); }
};
