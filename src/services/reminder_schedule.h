#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <utility>

// The reminders of the unread conversations: when each one's wait began (its newest message,
// its last reminder, or the end of a quiet that held it back), how often it has been reminded
// for the same message, and where it stands in the list. They are kept in the order their
// waits began, so that a reminder falling due visits the conversations due and no other, and
// the next one due is the first: with a reminder due for every message of ten minutes ago, a
// list of ten thousand rows costs what one of ten does.
class ReminderSchedule {
public:
    using IsMuted = std::function<bool(qint64 consultingId)>;

    // The conversations reminded at once, and the names of the first `names` of them as the
    // list shows them, most recent first.
    struct Due {
        int count = 0;
        QStringList names;
    };

    explicit ReminderSchedule(int maxReminders) : _maxReminders(maxReminders) {}

    bool contains(qint64 consultingId) const { return _reminders.contains(consultingId); }
    // Its wait begins at `sinceMs`, with no reminder yet; a known place in the list is kept.
    void startWaiting(qint64 consultingId, qint64 sinceMs);
    // The conversation's first row now stands in front of every other, with this name.
    void putFront(qint64 consultingId, const QString& name);
    // The conversation's first row stands at `position` (0 in front) of a list taken whole.
    void placeInList(qint64 consultingId, qsizetype position, const QString& name);
    // A list taken whole is placed from its front; these places lie behind any given so far.
    void beginPlacing(qsizetype rows);
    bool remove(qint64 consultingId);
    // Removes the reminders of the conversations `drop` names, and returns those.
    QList<qint64> removeIf(const std::function<bool(qint64 consultingId)>& drop);
    void clear();
    // Every wait begins again at `sinceMs`.
    void restartAll(qint64 sinceMs);

    // How long until the first wait of `intervalMs` that is not muted ends (0 when it has).
    std::optional<qint64> msToNextDue(qint64 nowMs, qint64 intervalMs, const IsMuted& isMuted) const;
    // Reminds every conversation whose wait of `intervalMs` has ended by `nowMs`, muted ones
    // aside: each one's wait begins again, up to the most reminders for one message.
    Due remindDue(qint64 nowMs, qint64 intervalMs, const IsMuted& isMuted, int names);

private:
    struct Reminder {
        qint64 sinceMs = 0;
        int times = 0;
        // Higher is nearer the front of the list.
        qint64 place = 0;
        QString name;
        // Only a conversation the list holds is reminded, under the name its row shows.
        bool isListed = false;
    };

    void _place(qint64 consultingId, qint64 place, const QString& name);
    void _queue(qint64 consultingId, const Reminder& reminder);
    void _unqueue(qint64 consultingId, const Reminder& reminder);

    int _maxReminders;
    QHash<qint64, Reminder> _reminders;
    // (sinceMs, consultingId) of every listed reminder that may still come.
    std::set<std::pair<qint64, qint64>> _waiting;
    qint64 _frontPlace = 0;
};
