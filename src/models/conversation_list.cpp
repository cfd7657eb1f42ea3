/*
 * Merges live messages into a list by rank, a number that falls from front to back and stays with
 * a row while others move. follow indexes a list taken whole, and putFirst then updates the
 * indexes in step with the rows, so one message needs no new walk.
 */
#include "models/conversation_list.h"

void ConversationList::follow(const NotificationList& rows)
{
    if (rows.isSameListAs(_rows))
        return;
    _rows = rows;
    _firstByConversation.clear();
    // These are bare pointers into the former rows, so they go with them; the next markRead builds
    // them anew.
    _rowsById.clear();
    _hasRowIds = false;
    _firstByConversation.reserve(_rows.size());
    _rows._forEachRanked([this](qint64 consultingId, qint64 rank) {
        // The first from the front wins; a later row of the same conversation is never merged into.
        if (!_firstByConversation.contains(consultingId))
            _firstByConversation.insert(consultingId, rank);
    });
}

void ConversationList::_indexRowIds()
{
    _rowsById.reserve(_rows.size());
    for (const NotificationList::Row& row : _rows)
        _rowsById.insert(row->id, row.get());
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

void ConversationList::putFirst(std::shared_ptr<NotificationModel> row)
{
    // The row must carry its latest message, which names its conversation.
    const qint64 consultingId = row->lastChatContentDto->consultingId;
    std::optional<qint64> replaced;
    if (const auto first = _firstByConversation.constFind(consultingId); first != _firstByConversation.constEnd()) {
        const NotificationList::Row* old = _rows._find(*first);
        Q_ASSERT_X(old, "ConversationList::putFirst", "an indexed row is missing from the list");
        // A rank, unlike a position, is what _withFront removes by.
        if (old)
            replaced = *first;
        // One entry only: the same row may stand twice in a list, and the other stays.
        if (old && _hasRowIds)
            if (const auto indexed = _rowsById.find((*old)->id, old->get()); indexed != _rowsById.end())
                _rowsById.erase(indexed);
    }
    // Three fetched rows rank 3, 2, 1; renewing the middle one gives 4, 3, 1.
    const qint64 rank = _rows._topRank() + 1;
    // Taken before the move below empties the pointer.
    NotificationModel* const added = row.get();
    _rows = _rows._withFront(std::move(row), rank, replaced);
    _firstByConversation.insert(consultingId, rank);
    if (_hasRowIds)
        _rowsById.insert(added->id, added);
}

void ConversationList::markRead(qint64 rowId)
{
    if (!_hasRowIds)
        _indexRowIds();
    const auto [first, last] = _rowsById.equal_range(rowId);
    // Lists share their row objects, so earlier lists holding this row show the zero too.
    for (auto each = first; each != last; ++each)
        (*each)->unreadCount = 0;
}
