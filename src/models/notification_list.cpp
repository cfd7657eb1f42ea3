/*
 * Keeps the rows in a shallow tree: a table of segments, segments of chunks, chunks of rows. Each
 * row has a rank, and ranks fall from front to back, so a row is found by binary search either by
 * position, through the start offsets, or by rank, through each node's lowest rank. An edit copies
 * the nodes on the way to the changed row and shares the others with the earlier list, which keeps
 * its rows and their order. The table is numbered again after each edit, before it becomes const.
 */
#include "models/notification_list.h"

#include <type_traits>

// The same steps serve chunks (whose children are rows) and segments (whose children are
// chunks), and the table, whose children are segments.
struct NotificationList::Tree {
    // Chooses the branch at compile time, so a Slot needs none of the fields that only a node
    // reference has.
    template <typename Child>
    static constexpr bool holdsRows = std::is_same_v<Child, Slot>;

    // The limit for a node with children of this type. The table itself is not a node and may hold
    // more segments than this.
    template <typename Child>
    static constexpr qsizetype capacity()
    {
        return holdsRows<Child> ? chunkCapacity : segmentCapacity;
    }

    // A row answers with its own rank and a node with that of its last row, so one search serves
    // each level.
    template <typename Child>
    static qint64 lowestRank(const Child& child)
    {
        if constexpr (holdsRows<Child>)
            return child.rank;
        else
            return child.lowestRank;
    }

    // Counts direct children; for a segment that is its chunks, while `count` is its rows.
    template <typename Child>
    static qsizetype childCount(const Ref<Child>& ref)
    {
        return qsizetype(ref.node->children.size());
    }

    // Numbers the children from the front; returns the rows under them.
    template <typename Child>
    static qsizetype number(std::vector<Child>& children)
    {
        if constexpr (holdsRows<Child>) {
            return qsizetype(children.size());
        } else {
            qsizetype start = 0;
            // Starts are relative to the parent: children of 3, 5 and 2 rows start at 0, 3 and 8,
            // and 10 is returned.
            for (Child& child : children) {
                child.start = start;
                start += child.count;
            }
            return start;
        }
    }

    // The children must not be empty, since the last one supplies the lowest rank. The new node's
    // own start is set later, when its parent is numbered.
    template <typename Child>
    static Ref<Child> refOf(std::vector<Child> children)
    {
        Ref<Child> ref;
        ref.count = number(children);
        ref.lowestRank = lowestRank(children.back());
        ref.node = std::make_shared<Node<Child>>(Node<Child>{std::move(children)});
        return ref;
    }

    // A node holding `slot` alone, and the nodes between it and the row.
    template <typename Child>
    static Ref<Child> single(Slot slot)
    {
        if constexpr (holdsRows<Child>)
            return refOf(std::vector<Slot>{std::move(slot)});
        else
            return refOf(std::vector<Child>{single<typename Child::ChildType>(std::move(slot))});
    }

    // A node's children to edit, with room for one more so that a push does not copy them again.
    template <typename Child>
    static std::vector<Child> childrenOf(const Ref<Child>& ref)
    {
        // The node may belong to other lists, so a copy is edited. Only this level is copied; the
        // nodes below stay shared.
        std::vector<Child> children;
        children.reserve(ref.node->children.size() + 1);
        children.insert(children.end(), ref.node->children.cbegin(), ref.node->children.cend());
        return children;
    }

    // `a` must stand directly in front of `b`, or the ranks would no longer fall along the joined
    // node.
    template <typename Child>
    static Ref<Child> joined(const Ref<Child>& a, const Ref<Child>& b)
    {
        std::vector<Child> children;
        children.reserve(a.node->children.size() + b.node->children.size());
        children.insert(children.end(), a.node->children.cbegin(), a.node->children.cend());
        children.insert(children.end(), b.node->children.cbegin(), b.node->children.cend());
        return refOf(std::move(children));
    }

    // Nodes only shrink when a row leaves one. Joining a shrunk node with a neighbour it fits
    // with keeps every two neighbours together above one node's capacity, so a long day of
    // messages cannot leave the tree full of near-empty nodes.
    template <typename Child>
    static void joinAround(std::vector<Ref<Child>>& refs, std::size_t at)
    {
        // With a capacity of 4, neighbours of 2 and 2 children fit together, and 3 and 2 do not.
        const auto fits = [&](std::size_t a) { return childCount(refs[a]) + childCount(refs[a + 1]) <= capacity<Child>(); };
        if (at + 1 < refs.size() && fits(at)) {
            refs[at] = joined(refs[at], refs[at + 1]);
            refs.erase(refs.begin() + std::ptrdiff_t(at) + 1);
        }
        // This sees the result of the first join, so three nodes can become one: sizes 1, 1, 2
        // around the middle one give 1, 3 and then 4.
        if (at > 0 && at < refs.size() && fits(at - 1)) {
            refs[at - 1] = joined(refs[at - 1], refs[at]);
            refs.erase(refs.begin() + std::ptrdiff_t(at));
        }
    }

    // A full segment still has room if its front chunk does, because a row pushed there adds no
    // chunk. Only the front edge matters, as rows enter nowhere else.
    template <typename Child>
    static bool hasRoomInFront(const Ref<Child>& ref)
    {
        if (childCount(ref) < capacity<Child>())
            return true;
        if constexpr (holdsRows<Child>)
            return false;
        else
            return hasRoomInFront(ref.node->children.front());
    }

    // Takes the row of `removed` (which the children hold) out of them and puts `pushed` in
    // front, in one copy of each node on the way when both are in the front child, as they are
    // for a short list or a conversation near the top.
    template <typename Child>
    static void edit(std::vector<Child>& children, std::optional<qint64> removed, std::optional<Slot> pushed)
    {
        std::size_t at = 0;
        if (removed) {
            // Ranks fall along the list: the child is the first whose lowest rank is not above it.
            at = std::size_t(std::partition_point(children.cbegin(), children.cend(),
                                                  [rank = *removed](const Child& child) { return lowestRank(child) > rank; })
                             - children.cbegin());
            // The rank is not compared again at the row level: one that falls in a gap would take
            // out the next lower row. The caller must pass a rank the list holds.
            Q_ASSERT_X(at < children.size(), "NotificationList::Tree::edit", "the rank is not in the list");
        }
        if constexpr (holdsRows<Child>) {
            // Removal comes first because `at` was found before the push, which shifts each row by
            // one.
            if (removed)
                children.erase(children.begin() + std::ptrdiff_t(at));
            if (pushed)
                children.insert(children.begin(), std::move(*pushed));
        } else {
            // The pushed row keeps the inner node from ending up empty, which refOf() could not
            // take. If the front has no room yet, the steps below remove first and then test for
            // room again.
            if (removed && pushed && at == 0 && hasRoomInFront(children.front())) {
                auto inner = childrenOf(children.front());
                edit(inner, removed, std::move(pushed));
                children.front() = refOf(std::move(inner));
                joinAround(children, 0);
                return;
            }
            if (removed) {
                auto inner = childrenOf(children[at]);
                edit(inner, removed, std::nullopt);
                // An emptied node is dropped, not kept, because refOf() and the searches count on
                // each node having a child.
                if (!inner.empty()) {
                    children[at] = refOf(std::move(inner));
                    joinAround(children, at);
                } else {
                    children.erase(children.begin() + std::ptrdiff_t(at));
                    // Its two neighbours meet now.
                    if (at > 0)
                        joinAround(children, at - 1);
                }
            }
            if (!pushed) {
                return;
            } else if (children.empty() || !hasRoomInFront(children.front())) {
                // Reached when the list was empty, when its only row was just removed, or when the
                // front is full. Beside a full neighbour the new node is already above one
                // capacity together with it, so no join is needed.
                children.insert(children.begin(), single<typename Child::ChildType>(std::move(*pushed)));
            } else {
                auto inner = childrenOf(children.front());
                edit(inner, std::nullopt, std::move(pushed));
                children.front() = refOf(std::move(inner));
            }
        }
    }
};

namespace {

// A row without its latest message (the screen allows for one) belongs to no conversation.
qint64 conversationOf(const NotificationList::Row& row)
{
    return row->lastChatContentDto ? row->lastChatContentDto->consultingId : 0;
}

}  // namespace

// The position must lie within the list. The last node whose start is not above it holds it: with
// segments starting at 0 and 100, position 120 is 20 within the second; with chunks there starting
// at 0 and 15, it is slot 5 of the second chunk.
NotificationList::Place NotificationList::Table::placeOf(qsizetype position) const
{
    const auto startsAfter = [](qsizetype wanted, const auto& ref) { return wanted < ref.start; };
    const auto segment = std::upper_bound(segments.cbegin(), segments.cend(), position, startsAfter) - 1;
    const qsizetype within = position - segment->start;
    const auto& chunks = segment->node->children;
    const auto chunk = std::upper_bound(chunks.cbegin(), chunks.cend(), within, startsAfter) - 1;
    return Place{qsizetype(segment - segments.cbegin()), qsizetype(chunk - chunks.cbegin()), within - chunk->start};
}

void NotificationList::const_iterator::_moveTo(qsizetype position)
{
    // Within the chunk at hand, as a step or a short jump is, no search is needed.
    const qsizetype offset = position - _position;
    _position = position;
    // The end is written as the segment after the last, with chunk and slot 0, so that iterators
    // at the end agree on their place.
    if (!_table || position >= _table->size) {
        _place = Place{_table ? qsizetype(_table->segments.size()) : 0, 0, 0};
        return;
    }
    // An iterator at the end has no chunk at hand and must search when it moves back.
    if (_place.segment < qsizetype(_table->segments.size())) {
        const qsizetype slot = _place.slot + offset;
        if (slot >= 0 && slot < _table->chunkAt(_place).count) {
            _place.slot = slot;
            return;
        }
    }
    _place = _table->placeOf(position);
}

NotificationList::NotificationList(const QList<Row>& rows) : NotificationList(_fromRange(rows.constData(), rows.size())) {}

NotificationList::NotificationList(std::initializer_list<Row> rows) : NotificationList(_fromRange(rows.begin(), qsizetype(rows.size()))) {}

NotificationList NotificationList::_fromRange(const Row* first, qsizetype count)
{
    // An empty list has no table; _withFront() starts from a new one in that case.
    if (count == 0)
        return {};
    auto table = std::make_shared<Table>();
    std::vector<ChunkRef> chunks;
    // The front row ranks highest; the next row to go to the front ranks above it.
    qint64 rank = count;
    // With chunks of 2, five rows get ranks 5, 4 | 3, 2 | 1, and the chunks' lowest ranks are 4, 2
    // and 1.
    for (qsizetype start = 0; start < count; start += chunkCapacity) {
        std::vector<Slot> ranked;
        const qsizetype end = std::min(count, start + chunkCapacity);
        ranked.reserve(std::size_t(end - start));
        for (qsizetype at = start; at < end; ++at)
            ranked.push_back(Slot{first[at], rank--, conversationOf(first[at])});
        chunks.push_back(Tree::refOf(std::move(ranked)));
        // The exchange leaves `chunks` empty for the next segment; the second condition closes a
        // last segment that is not full.
        if (qsizetype(chunks.size()) == segmentCapacity || end == count)
            table->segments.push_back(Tree::refOf(std::exchange(chunks, {})));
    }
    table->size = Tree::number(table->segments);
    return NotificationList(std::shared_ptr<const Table>(std::move(table)));
}

// Searches from the table on each call, while an iterator moves within its chunk without a search.
const NotificationList::Row& NotificationList::operator[](qsizetype position) const
{
    Q_ASSERT_X(position >= 0 && position < size(), "NotificationList::operator[]", "position out of range");
    return _table->slotAt(_table->placeOf(position)).row;
}

const NotificationList::Row& NotificationList::first() const
{
    Q_ASSERT_X(!isEmpty(), "NotificationList::first", "the list is empty");
    return _table->segments.front().node->children.front().node->children.front().row;
}

const NotificationList::Row& NotificationList::last() const
{
    Q_ASSERT_X(!isEmpty(), "NotificationList::last", "the list is empty");
    return _table->segments.back().node->children.back().node->children.back().row;
}

qint64 NotificationList::_topRank() const
{
    // With 0 for an empty list, the first row pushed gets rank 1, the same as the last row of a
    // list made from a range.
    return isEmpty() ? 0 : _table->segments.front().node->children.front().node->children.front().rank;
}

// Gives null for a rank that is not held. The pointer stays good only while some list still shares
// the chunk.
const NotificationList::Row* NotificationList::_find(qint64 rank) const
{
    if (isEmpty())
        return nullptr;
    const auto above = [rank](const auto& child) { return Tree::lowestRank(child) > rank; };
    const std::vector<SegmentRef>& segments = _table->segments;
    const auto segment = std::partition_point(segments.cbegin(), segments.cend(), above);
    if (segment == segments.cend())
        return nullptr;
    // This segment's lowest rank is not above the wanted one, so a chunk and a slot are always
    // found below it. Only the slot's rank needs comparing: 7 among 9, 8, 6 stops at 6 and is
    // refused.
    const std::vector<ChunkRef>& chunks = segment->node->children;
    const auto chunk = std::partition_point(chunks.cbegin(), chunks.cend(), above);
    const std::vector<Slot>& ranked = chunk->node->children;
    const auto slot = std::partition_point(ranked.cbegin(), ranked.cend(), above);
    return slot != ranked.cend() && slot->rank == rank ? &slot->row : nullptr;
}

NotificationList NotificationList::_withFront(Row row, qint64 rank, std::optional<qint64> removedRank) const
{
    Q_ASSERT_X(rank > _topRank(), "NotificationList::_withFront", "the front row must rank above every other");
    auto table = std::make_shared<Table>();
    if (_table) {
        table->segments.reserve(_table->segments.size() + 1);
        // Copies the references, not the segments, so both lists share their nodes until the edit
        // replaces some.
        table->segments = _table->segments;
    }
    // Taken before the row is moved into the slot, after which it could not be read.
    const qint64 consultingId = conversationOf(row);
    Tree::edit(table->segments, removedRank, Slot{std::move(row), rank, consultingId});
    // The starts written here belong to this table's own copies of the references, so the earlier
    // list keeps its numbering.
    table->size = Tree::number(table->segments);
    return NotificationList(std::shared_ptr<const Table>(std::move(table)));
}

qint64 NotificationList::_lowestRank() const
{
    Q_ASSERT_X(!isEmpty(), "NotificationList::_lowestRank", "the list is empty");
    return _table->segments.back().lowestRank;
}

// The reverse of placeOf(): slot 5 of a chunk starting at 15 in a segment starting at 100 is
// position 120. A rank not in the list gives -1.
qsizetype NotificationList::_positionOf(qint64 rank) const
{
    if (isEmpty())
        return -1;
    const auto above = [rank](const auto& child) { return Tree::lowestRank(child) > rank; };
    const std::vector<SegmentRef>& segments = _table->segments;
    const auto segment = std::partition_point(segments.cbegin(), segments.cend(), above);
    if (segment == segments.cend())
        return -1;
    const std::vector<ChunkRef>& chunks = segment->node->children;
    const auto chunk = std::partition_point(chunks.cbegin(), chunks.cend(), above);
    const std::vector<Slot>& ranked = chunk->node->children;
    const auto slot = std::partition_point(ranked.cbegin(), ranked.cend(), above);
    if (slot == ranked.cend() || slot->rank != rank)
        return -1;
    return segment->start + chunk->start + qsizetype(slot - ranked.cbegin());
}

NotificationList NotificationList::withoutLast() const
{
    Q_ASSERT_X(!isEmpty(), "NotificationList::withoutLast", "the list is empty");
    // Removing the only row would leave a table without segments, so the list without a table is
    // returned instead.
    if (size() == 1)
        return {};
    auto table = std::make_shared<Table>();
    table->segments = _table->segments;
    // The last row is the one with the lowest rank; only the nodes along the back edge are copied
    // or joined.
    Tree::edit(table->segments, _lowestRank(), std::nullopt);
    table->size = Tree::number(table->segments);
    return NotificationList(std::shared_ptr<const Table>(std::move(table)));
}
