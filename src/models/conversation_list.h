#pragma once

#include "models/notification_list.h"

#include <QHash>
#include <QMultiHash>
#include <memory>

// The list a live message is merged into, with what finds a row without walking the list: the
// first row of each conversation and the rows of each row id. A message of a conversation
// renews its first row from the front (a fetched list may hold two rows of one conversation;
// the other stays where it is) and puts it in front; each step makes a new NotificationList
// and leaves the earlier ones as they were, so a published state keeps its order.
class ConversationList {
public:
    // The rows as they stand now.
    const NotificationList& rows() const { return _rows; }

    // Makes `rows` the list to merge into, unless it is the one held already: a list taken
    // whole (a fetch, a logout, a state published by someone else) is indexed once, here.
    void follow(const NotificationList& rows);

    // The row a message of this conversation renews: its first from the front, if any.
    std::shared_ptr<NotificationModel> firstOf(qint64 consultingId) const;
    // `row` goes to the front, in place of the first row of its conversation if there is one;
    // the other rows keep their order.
    void putFirst(std::shared_ptr<NotificationModel> row);
    // Every row with this id (the row's, not its conversation's) has nothing unread any more.
    void markRead(qint64 rowId);

private:
    void _indexRowIds();

    NotificationList _rows;
    // consultingId -> rank of its first row from the front
    QHash<qint64, qint64> _firstByConversation;
    // row id -> the rows with it, kept alive by _rows. Only a read needs it: it is made at the
    // first read after a list is taken, so that a burst of messages after a fetch does not
    // wait for it.
    QMultiHash<qint64, NotificationModel*> _rowsById;
    bool _hasRowIds = false;
};
