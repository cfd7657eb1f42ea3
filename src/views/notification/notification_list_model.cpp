#include "views/notification/notification_list_model.h"

#include <algorithm>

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
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row.lastChatContentDto ? row.lastChatContentDto->memberName : QString();
    return {};
}

void NotificationListModel::setRows(const NotificationList& rows)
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
