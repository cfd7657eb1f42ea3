#pragma once

#include "viewmodels/notification_view_model.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QSet>

// The conversation rows of the latest state, as the list view reads them. A new state is
// taken in as the change its view model says it is, so that a live message moves or inserts
// one row, and a read repaints one, instead of making the view lay out thousands again; the
// scroll position and hover stay where they were. A list without such a change is compared
// with the rows held for the smallest change that turns one into the other.
class NotificationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Whether the row's conversation is silenced (bool); the card shows the muted bell.
    static constexpr int mutedRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const NotificationList& rows() const { return _rows; }
    std::shared_ptr<NotificationModel> rowAt(int row) const { return _rows.value(row); }

    void setRows(const NotificationList& rows, const NotificationListChange& change = {});

    // The silenced conversations of the latest state; only rows whose mark changes repaint.
    void setMutedConversations(const QSet<qint64>& muted);
    bool isMuted(const NotificationModel& row) const;

    // What a screen reader says for a card: "김민수, 읽지 않은 메시지 3건, 주차 가능한가요?, 오후 03:04",
    // with "알림 꺼짐" at the end for a silenced conversation.
    static QString accessibleDescription(const NotificationModel& row, bool muted, const QDateTime& now = QDateTime::currentDateTime());

private:
    void _compareAndSet(const NotificationList& rows);

    NotificationList _rows;
    QSet<qint64> _muted;
};
