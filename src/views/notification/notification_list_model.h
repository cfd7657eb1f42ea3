#pragma once

#include "viewmodels/notification_view_model.h"

#include <QAbstractListModel>

// The conversation rows of the latest state, as the list view reads them. A new state is
// taken in with the smallest change that turns the old list into the new one, so that a live
// message (one row to the front) moves one row instead of making the view lay out thousands
// again, and the scroll position and hover stay where they were.
class NotificationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const NotificationList& rows() const { return _rows; }
    std::shared_ptr<NotificationModel> rowAt(int row) const { return _rows.value(row); }

    void setRows(const NotificationList& rows);

private:
    NotificationList _rows;
};
