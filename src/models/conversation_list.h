#pragma once

#include "models/notification_list.h"

#include <QHash>
#include <QMultiHash>

#include <memory>

// The list a live message is merged into, with what finds a row without walking the list: the
// first row of each conversation and the rows of each row id. A message of a conversation
// renews its first row from the front (a fetched list may hold two rows of one conversation;
// the other stays where it is) and puts it in front; each step makes a new NotificationList
// and leaves the earlier ones as they were, so a published state keeps its order. Each step
// says what it changed, so that those who follow the list need not compare it.
//
// At most `maxConversations` rows are held: a server (or anything posing as one) that sends
// messages of ever new conversations would otherwise grow the list, and every screen and
// count on it, without end. The least recent go first; the backend's list, fetched after any
// gap, remains the record of them.
class ConversationList {
public:
    static constexpr qsizetype maxConversations = 10000;

    // The first `maxConversations` of `rows`.
    static QList<std::shared_ptr<NotificationModel>> capped(QList<std::shared_ptr<NotificationModel>> rows);

    // The rows as they stand now.
    const NotificationList& rows() const { return _rows; }

    // Makes `rows` the list to merge into, unless it is the one held already: a list taken
    // whole (a fetch, a logout, a state published by someone else) is indexed once, here.
    void follow(const NotificationList& rows);

    // The row a message of this conversation renews: its first from the front, if any.
    std::shared_ptr<NotificationModel> firstOf(qint64 consultingId) const;
    // `row` goes to the front, in place of the first row of its conversation if there is one;
    // the other rows keep their order. A row of a new conversation in a full list pushes the
    // last row out.
    NotificationListChange putFirst(std::shared_ptr<NotificationModel> row);
    // Every row with this id (the row's, not its conversation's) has nothing unread any more.
    NotificationListChange markRead(qint64 rowId);

private:
    void _indexRowIds();

    NotificationList _rows;
    // consultingId -> rank of its first row from the front
    QHash<qint64, qint64> _firstByConversation;
    // row id -> the ranks of the rows with it. Only a read needs it: it is made at the first
    // read after a list is taken, so that a burst of messages after a fetch does not wait for it.
    QMultiHash<qint64, qint64> _rowsById;
    bool _hasRowIds = false;
};
