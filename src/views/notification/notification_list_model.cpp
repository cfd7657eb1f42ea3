#include "views/notification/notification_list_model.h"

#include "utils/date.h"
#include "utils/text.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

// A message may be megabytes long; a screen reader gets what a listener can take in, and
// the full text stays one click away in the conversation itself.
constexpr qsizetype spokenContentsLength = 500;

qint64 conversationOf(const NotificationModel& row)
{
    return row.lastChatContentDto ? row.lastChatContentDto->consultingId : 0;
}

}  // namespace

int NotificationListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant NotificationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const NotificationModel& row = *_rows[index.row()];
    // The card paints from the row itself; these roles serve accessibility and tests.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.lastChatContentDto ? row.lastChatContentDto->memberName : QString();
    case Qt::AccessibleDescriptionRole:
        return accessibleDescription(row, isMuted(row));
    case mutedRole:
        return isMuted(row);
    default:
        return {};
    }
}

bool NotificationListModel::isMuted(const NotificationModel& row) const
{
    return row.lastChatContentDto && _muted.contains(conversationOf(row));
}

QString NotificationListModel::accessibleDescription(const NotificationModel& row, bool muted, const QDateTime& now)
{
    if (!row.lastChatContentDto)
        return {};
    const LastChatContentDto& message = *row.lastChatContentDto;
    QStringList parts{message.memberName};
    if (row.unreadCount > 0)
        parts.append(QStringLiteral("읽지 않은 메시지 %1건").arg(row.unreadCount));
    // Line breaks of the message would cut the sentence apart when it is spoken.
    parts.append(leadingText(message.contents, spokenContentsLength).simplified());
    parts.append(formatDate(message.createdAt, now));
    if (muted)
        parts.append(QStringLiteral("알림 꺼짐"));
    return parts.join(QStringLiteral(", "));
}

void NotificationListModel::setMutedConversations(const QSet<qint64>& muted)
{
    if (muted == _muted)
        return;
    const QSet<qint64> before = std::exchange(_muted, muted);
    for (qsizetype at = 0; at < _rows.size(); ++at) {
        const qint64 conversation = conversationOf(*_rows[at]);
        if (before.contains(conversation) != _muted.contains(conversation)) {
            const QModelIndex changed = index(static_cast<int>(at));
            emit dataChanged(changed, changed, {mutedRole, Qt::AccessibleDescriptionRole});
        }
    }
}

void NotificationListModel::setRows(const NotificationList& rows, const NotificationListChange& change)
{
    using Kind = NotificationListChange::Kind;
    if (!change.appliesTo(_rows))
        return _compareAndSet(rows);
    switch (change.kind) {
    case Kind::replaced:
        return _compareAndSet(rows);
    case Kind::none:
        _rows = rows;
        return;
    case Kind::countsChanged:
        _rows = rows;
        for (const qsizetype position : change.positions) {
            const QModelIndex changed = index(static_cast<int>(position));
            emit dataChanged(changed, changed);
        }
        return;
    case Kind::moved: {
        // A list never changes, so the old one is not rotated: the new one, the renewed row in
        // front, stands for it moved.
        const int from = static_cast<int>(change.from);
        if (from > 0)
            beginMoveRows({}, from, from, {}, 0);
        _rows = rows;
        if (from > 0)
            endMoveRows();
        // The renewed row may need another number of lines; the list measures it again.
        emit dataChanged(index(0), index(0));
        return;
    }
    case Kind::inserted:
        if (change.droppedLast) {
            const int last = static_cast<int>(_rows.size()) - 1;
            beginRemoveRows({}, last, last);
            _rows = _rows.withoutLast();
            endRemoveRows();
        }
        beginInsertRows({}, 0, 0);
        _rows = rows;
        endInsertRows();
        return;
    }
}

void NotificationListModel::_compareAndSet(const NotificationList& rows)
{
    const qsizetype oldSize = _rows.size();
    const qsizetype newSize = rows.size();
    const auto same = [](const auto& a, const auto& b) { return a.get() == b.get(); };

    // Reading a conversation publishes the same rows with a count changed in place.
    if (newSize == oldSize && std::equal(rows.cbegin(), rows.cend(), _rows.cbegin(), same)) {
        _rows = rows;
        if (newSize > 0)
            emit dataChanged(index(0), index(static_cast<int>(newSize) - 1));
        return;
    }
    // A message of a new conversation: one row in front of the old list.
    if (newSize == oldSize + 1 && std::equal(rows.cbegin() + 1, rows.cend(), _rows.cbegin(), same)) {
        beginInsertRows({}, 0, 0);
        _rows = rows;
        endInsertRows();
        return;
    }
    // A message of a known conversation: its row, renewed, goes to the front and the others
    // keep their order. `moved` is where the old row stood.
    if (newSize == oldSize && newSize > 0) {
        auto newAt = rows.cbegin() + 1;
        auto oldAt = _rows.cbegin();
        while (newAt != rows.cend() && same(*newAt, *oldAt)) {
            ++newAt;
            ++oldAt;
        }
        const qsizetype moved = oldAt - _rows.cbegin();
        if (std::equal(newAt, rows.cend(), oldAt + 1, same)) {
            // A list never changes, so the old one is not rotated: the new one, the renewed
            // row in front, stands for it moved.
            if (moved > 0)
                beginMoveRows({}, static_cast<int>(moved), static_cast<int>(moved), {}, 0);
            _rows = rows;
            if (moved > 0)
                endMoveRows();
            // The renewed row may need another number of lines; the list measures it again.
            emit dataChanged(index(0), index(0));
            return;
        }
    }
    // A fetched list or the logout: everything is new.
    beginResetModel();
    _rows = rows;
    endResetModel();
}
