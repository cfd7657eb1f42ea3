#include "models/notification_list.h"

namespace {

// Chunks only shrink when a row leaves one. Joining a shrunk chunk with a neighbour it fits
// with keeps every two neighbours together above one chunk's capacity, so a long day of
// messages cannot leave the table full of near-empty chunks.
template <typename Entries, typename Join>
void joinWithNeighbours(Entries& entries, std::size_t at, qsizetype capacity, Join join)
{
    const auto fits = [&](std::size_t a) { return entries[a].count + entries[a + 1].count <= capacity; };
    if (at + 1 < entries.size() && fits(at)) {
        entries[at] = join(entries[at], entries[at + 1]);
        entries.erase(entries.begin() + std::ptrdiff_t(at) + 1);
    }
    if (at > 0 && at < entries.size() && fits(at - 1)) {
        entries[at - 1] = join(entries[at - 1], entries[at]);
        entries.erase(entries.begin() + std::ptrdiff_t(at));
    }
}

}  // namespace

NotificationList::Entry NotificationList::Entry::of(std::shared_ptr<const Chunk> chunk)
{
    const qsizetype count = qsizetype(chunk->items.size());
    const qint64 lowestRank = chunk->items.back().rank;
    return Entry{std::move(chunk), 0, count, lowestRank};
}

qsizetype NotificationList::Table::entryAt(qsizetype position) const
{
    const auto after = std::upper_bound(entries.cbegin(), entries.cend(), position,
                                        [](qsizetype wanted, const Entry& entry) { return wanted < entry.start; });
    return qsizetype(after - entries.cbegin()) - 1;
}

void NotificationList::const_iterator::_moveTo(qsizetype position)
{
    // Within the chunk at hand, as a step or a short jump is, no search is needed.
    const qsizetype offset = position - _position;
    _position = position;
    if (!_table || position >= _table->size) {
        _entry = _table ? qsizetype(_table->entries.size()) : 0;
        _slot = 0;
        return;
    }
    if (_entry < qsizetype(_table->entries.size())) {
        const qsizetype slot = _slot + offset;
        if (slot >= 0 && slot < _table->entries[std::size_t(_entry)].count) {
            _slot = slot;
            return;
        }
    }
    _entry = _table->entryAt(position);
    _slot = position - _table->entries[std::size_t(_entry)].start;
}

NotificationList::NotificationList(const QList<Row>& rows) : NotificationList(_fromRange(rows.constData(), rows.size())) {}

NotificationList::NotificationList(std::initializer_list<Row> rows)
    : NotificationList(_fromRange(rows.begin(), qsizetype(rows.size())))
{
}

NotificationList NotificationList::_fromRange(const Row* first, qsizetype count)
{
    if (count == 0)
        return {};
    auto table = std::make_shared<Table>();
    table->entries.reserve(std::size_t((count + chunkCapacity - 1) / chunkCapacity));
    // The front row ranks highest; the next row to go to the front ranks above it.
    qint64 rank = count;
    for (qsizetype start = 0; start < count; start += chunkCapacity) {
        auto chunk = std::make_shared<Chunk>();
        const qsizetype end = std::min(count, start + chunkCapacity);
        chunk->items.reserve(std::size_t(end - start));
        for (qsizetype at = start; at < end; ++at)
            chunk->items.push_back(Slot{first[at], rank--});
        table->entries.push_back(Entry::of(std::move(chunk)));
        table->entries.back().start = start;
    }
    table->size = count;
    return NotificationList(std::shared_ptr<const Table>(std::move(table)));
}

const NotificationList::Row& NotificationList::operator[](qsizetype position) const
{
    Q_ASSERT_X(position >= 0 && position < size(), "NotificationList::operator[]", "position out of range");
    const Entry& entry = _table->entries[std::size_t(_table->entryAt(position))];
    return entry.chunk->items[std::size_t(position - entry.start)].row;
}

const NotificationList::Row& NotificationList::first() const
{
    Q_ASSERT_X(!isEmpty(), "NotificationList::first", "the list is empty");
    return _table->entries.front().chunk->items.front().row;
}

const NotificationList::Row& NotificationList::last() const
{
    Q_ASSERT_X(!isEmpty(), "NotificationList::last", "the list is empty");
    return _table->entries.back().chunk->items.back().row;
}

const std::vector<NotificationList::Entry>& NotificationList::_entries() const
{
    static const std::vector<Entry> none;
    return _table ? _table->entries : none;
}

qint64 NotificationList::_topRank() const
{
    return isEmpty() ? 0 : _table->entries.front().chunk->items.front().rank;
}

std::optional<NotificationList::Place> NotificationList::_find(qint64 rank) const
{
    if (isEmpty())
        return std::nullopt;
    const std::vector<Entry>& entries = _table->entries;
    // Ranks fall along the list: the chunk is the first whose lowest rank is not above it.
    const auto entry = std::partition_point(entries.cbegin(), entries.cend(), [rank](const Entry& each) { return each.lowestRank > rank; });
    if (entry == entries.cend())
        return std::nullopt;
    const std::vector<Slot>& items = entry->chunk->items;
    const auto slot = std::partition_point(items.cbegin(), items.cend(), [rank](const Slot& each) { return each.rank > rank; });
    if (slot == items.cend() || slot->rank != rank)
        return std::nullopt;
    return Place{qsizetype(entry - entries.cbegin()), qsizetype(slot - items.cbegin())};
}

NotificationList NotificationList::_withFront(Row row, qint64 rank, std::optional<Place> removed) const
{
    Q_ASSERT_X(rank > _topRank(), "NotificationList::_withFront", "the front row must rank above every other");
    auto table = std::make_shared<Table>();
    std::vector<Entry>& entries = table->entries;
    if (_table) {
        entries.reserve(_table->entries.size() + 1);
        entries = _table->entries;
    }
    const auto join = [](const Entry& a, const Entry& b) {
        auto joined = std::make_shared<Chunk>();
        joined->items.reserve(std::size_t(a.count + b.count));
        joined->items.insert(joined->items.end(), a.chunk->items.cbegin(), a.chunk->items.cend());
        joined->items.insert(joined->items.end(), b.chunk->items.cbegin(), b.chunk->items.cend());
        return Entry::of(std::move(joined));
    };
    if (removed) {
        const auto at = std::size_t(removed->entry);
        if (entries[at].count == 1) {
            entries.erase(entries.begin() + std::ptrdiff_t(at));
            // Its two neighbours meet now.
            if (at > 0)
                joinWithNeighbours(entries, at - 1, chunkCapacity, join);
        } else {
            const std::vector<Slot>& items = entries[at].chunk->items;
            auto shrunk = std::make_shared<Chunk>();
            shrunk->items.reserve(items.size() - 1);
            const auto gone = items.cbegin() + removed->slot;
            shrunk->items.insert(shrunk->items.end(), items.cbegin(), gone);
            shrunk->items.insert(shrunk->items.end(), gone + 1, items.cend());
            entries[at] = Entry::of(std::move(shrunk));
            joinWithNeighbours(entries, at, chunkCapacity, join);
        }
    }
    if (entries.empty() || entries.front().count >= chunkCapacity) {
        auto chunk = std::make_shared<Chunk>();
        chunk->items.push_back(Slot{std::move(row), rank});
        entries.insert(entries.begin(), Entry::of(std::move(chunk)));
    } else {
        const std::vector<Slot>& items = entries.front().chunk->items;
        auto grown = std::make_shared<Chunk>();
        grown->items.reserve(items.size() + 1);
        grown->items.push_back(Slot{std::move(row), rank});
        grown->items.insert(grown->items.end(), items.cbegin(), items.cend());
        entries.front() = Entry::of(std::move(grown));
    }
    qsizetype start = 0;
    for (Entry& entry : entries) {
        entry.start = start;
        start += entry.count;
    }
    table->size = start;
    return NotificationList(std::shared_ptr<const Table>(std::move(table)));
}
