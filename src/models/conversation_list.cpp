/*
 * Holds a NotificationList together with two indexes into it, one by conversation and one by row
 * id. Both store ranks rather than positions, so putting a row in front leaves the entries of the
 * other rows valid. follow() rebuilds the conversation index and drops the id index, which
 * markRead() makes when it first needs it; putFirst() keeps the list and both indexes in step.
 */
#include "models/conversation_list.h"

void ConversationList::follow(const NotificationList& rows)
{
    // Indexing the same list again would also throw away an id index already made.
    if (rows.isSameListAs(_rows))
        return;
    _rows = rows;
    _firstByConversation.clear();
    _rowsById.clear();
    // With the flag left set, markRead() would trust the emptied index and find no row of the new
    // list.
    _hasRowIds = false;
    _firstByConversation.reserve(_rows.size());
    _rows._forEachRanked([this](qint64 consultingId, qint64 rank) {
        // The first from the front wins; a later row of the same conversation is never merged into.
        if (!_firstByConversation.contains(consultingId))
            _firstByConversation.insert(consultingId, rank);
    });
}

QList<std::shared_ptr<NotificationModel>> ConversationList::capped(QList<std::shared_ptr<NotificationModel>> rows)
{
    if (rows.size() > maxConversations)
        rows.resize(maxConversations);
    return rows;
}

void ConversationList::_indexRowIds()
{
    _rowsById.reserve(_rows.size());
    auto row = _rows.cbegin();
    // The walk hands over ranks but not the rows, so an iterator goes along with it; both must run
    // from the front.
    _rows._forEachRanked([this, &row](qint64, qint64 rank) {
        _rowsById.insert((*row)->id, rank);
        ++row;
    });
    _hasRowIds = true;
}

std::shared_ptr<NotificationModel> ConversationList::firstOf(qint64 consultingId) const
{
    const auto first = _firstByConversation.constFind(consultingId);
    if (first == _firstByConversation.constEnd())
        return {};
    const NotificationList::Row* row = _rows._find(*first);
    Q_ASSERT_X(row, "ConversationList::firstOf", "an indexed row is missing from the list");
    return row ? *row : nullptr;
}

NotificationListChange ConversationList::putFirst(std::shared_ptr<NotificationModel> row)
{
    NotificationListChange change;
    change.before = _rows;
    // The row must carry its latest message, whose consultingId decides which row it replaces.
    const qint64 consultingId = row->lastChatContentDto->consultingId;
    std::optional<qint64> replaced;
    if (const auto first = _firstByConversation.constFind(consultingId); first != _firstByConversation.constEnd()) {
        const NotificationList::Row* old = _rows._find(*first);
        Q_ASSERT_X(old, "ConversationList::putFirst", "an indexed row is missing from the list");
        if (old)
            replaced = *first;
    }
    if (replaced) {
        change.kind = NotificationListChange::Kind::moved;
        change.from = _rows._positionOf(*replaced);
    } else {
        change.kind = NotificationListChange::Kind::inserted;
        // Only an insertion can grow the list. At 10000 rows the last one is replaced, so the size
        // stays 10000.
        if (_rows.size() >= maxConversations) {
            change.droppedLast = true;
            replaced = _rows._lowestRank();
            const NotificationList::Row& last = _rows.last();
            // A later row of a conversation is never indexed; only the first is.
            if (const auto first = _firstByConversation.constFind(last->lastChatContentDto->consultingId);
                first != _firstByConversation.constEnd() && *first == *replaced)
                _firstByConversation.erase(first);
        }
    }
    // One entry only: the same row may stand twice in a list, and the other stays.
    if (replaced && _hasRowIds)
        if (const auto indexed = _rowsById.find(_rows._find(*replaced)->get()->id, *replaced); indexed != _rowsById.end())
            _rowsById.erase(indexed);
    // Ranks may have gaps: renewing rank 2 of 3, 2, 1 gives 4, 3, 1.
    const qint64 rank = _rows._topRank() + 1;
    // Read now, because the row is moved away on the next line.
    const qint64 addedId = row->id;
    _rows = _rows._withFront(std::move(row), rank, replaced);
    _firstByConversation.insert(consultingId, rank);
    if (_hasRowIds)
        _rowsById.insert(addedId, rank);
    return change;
}

NotificationListChange ConversationList::markRead(qint64 rowId)
{
    if (!_hasRowIds)
        _indexRowIds();
    NotificationListChange change;
    change.kind = NotificationListChange::Kind::countsChanged;
    change.before = _rows;
    // An unknown id gives an empty range, and so a change without positions.
    const auto [first, last] = _rowsById.equal_range(rowId);
    // The models are shared between lists, so the cleared count shows in earlier lists too. The
    // positions follow the hash, not the list.
    for (auto each = first; each != last; ++each) {
        const NotificationList::Row* row = _rows._find(*each);
        Q_ASSERT_X(row, "ConversationList::markRead", "an indexed row is missing from the list");
        if (!row)
            continue;
        (*row)->unreadCount = 0;
        change.positions.append(_rows._positionOf(*each));
    }
    return change;
}
