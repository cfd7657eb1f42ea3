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
// goes) made that cost grow with the list. Here the rows sit in chunks of at most
// `chunkCapacity` that successive lists share: a new list copies its table of chunks and only
// the one or two chunks that changed. Copying a list copies one pointer.
class NotificationList {
public:
    using Row = std::shared_ptr<NotificationModel>;
    using value_type = Row;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using const_reference = const Row&;
    using reference = const Row&;

    // Big enough that the table stays short for ten thousand rows, small enough that copying
    // a changed chunk stays cheap.
    static constexpr qsizetype chunkCapacity = 64;

private:
    // Each row carries the rank it got when it went to the front: ranks fall from the front to
    // the back, so a row is found again from its rank alone, however far it has moved down.
    struct Slot {
        Row row;
        qint64 rank = 0;
    };
    struct Chunk {
        std::vector<Slot> items;
    };
    // A chunk's size and lowest rank stand in the table too: finding a position or a rank,
    // and renumbering after a change, read the table alone and not every chunk.
    struct Entry {
        std::shared_ptr<const Chunk> chunk;
        qsizetype start = 0;  // the position of the chunk's first row in the list
        qsizetype count = 0;
        qint64 lowestRank = 0;

        static Entry of(std::shared_ptr<const Chunk> chunk);
    };
    struct Table {
        std::vector<Entry> entries;
        qsizetype size = 0;
        // The entry that holds `position`, which is inside the list.
        qsizetype entryAt(qsizetype position) const;
    };

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Row;
        using difference_type = qsizetype;
        using pointer = const Row*;
        using reference = const Row&;

        const_iterator() = default;

        reference operator*() const { return _table->entries[std::size_t(_entry)].chunk->items[std::size_t(_slot)].row; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type offset) const { return *(*this + offset); }

        const_iterator& operator++()
        {
            ++_position;
            if (++_slot == _table->entries[std::size_t(_entry)].count) {
                ++_entry;
                _slot = 0;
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
            if (_slot == 0) {
                --_entry;
                _slot = _table->entries[std::size_t(_entry)].count - 1;
            } else {
                --_slot;
            }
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
        qsizetype _entry = 0;
        qsizetype _slot = 0;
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

    // This very list (or a copy of it), not merely one with the same rows.
    bool isSameListAs(const NotificationList& other) const { return _table == other._table; }
    // The same rows (the same objects) in the same order.
    friend bool operator==(const NotificationList& a, const NotificationList& b)
    {
        return a.isSameListAs(b) || (a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin()));
    }

private:
    friend class ConversationList;

    // Where a row stands in the table.
    struct Place {
        qsizetype entry = 0;
        qsizetype slot = 0;
    };

    explicit NotificationList(std::shared_ptr<const Table> table) : _table(std::move(table)) {}
    const std::vector<Entry>& _entries() const;
    static NotificationList _fromRange(const Row* first, qsizetype count);

    // The highest rank in the list; 0 when it is empty.
    qint64 _topRank() const;
    std::optional<Place> _find(qint64 rank) const;
    const Slot& _slotAt(Place place) const { return _table->entries[std::size_t(place.entry)].chunk->items[std::size_t(place.slot)]; }
    // This list with `row`, ranked above every other, in front, and without the row at
    // `removed`. The chunks it does not touch are shared with this list.
    NotificationList _withFront(Row row, qint64 rank, std::optional<Place> removed) const;

    std::shared_ptr<const Table> _table;
};
