#include "services/reminder_schedule.h"

#include <algorithm>
#include <utility>
#include <vector>

void ReminderSchedule::startWaiting(qint64 consultingId, qint64 sinceMs)
{
    Reminder& reminder = _reminders[consultingId];
    _unqueue(consultingId, reminder);
    reminder.sinceMs = sinceMs;
    reminder.times = 0;
    _queue(consultingId, reminder);
}

void ReminderSchedule::putFront(qint64 consultingId, const QString& name)
{
    _place(consultingId, ++_frontPlace, name);
}

void ReminderSchedule::beginPlacing(qsizetype rows)
{
    _frontPlace += rows;
}

void ReminderSchedule::placeInList(qint64 consultingId, qsizetype position, const QString& name)
{
    _place(consultingId, _frontPlace - position, name);
}

void ReminderSchedule::_place(qint64 consultingId, qint64 place, const QString& name)
{
    const auto reminder = _reminders.find(consultingId);
    if (reminder == _reminders.end())
        return;
    reminder->place = place;
    reminder->name = name;
    // The place decides the order of the names, not when the wait ends.
    if (!std::exchange(reminder->isListed, true))
        _queue(consultingId, *reminder);
}

bool ReminderSchedule::remove(qint64 consultingId)
{
    const auto reminder = _reminders.find(consultingId);
    if (reminder == _reminders.end())
        return false;
    _unqueue(consultingId, *reminder);
    _reminders.erase(reminder);
    return true;
}

QList<qint64> ReminderSchedule::removeIf(const std::function<bool(qint64 consultingId)>& drop)
{
    QList<qint64> dropped;
    for (auto reminder = _reminders.begin(); reminder != _reminders.end();) {
        if (!drop(reminder.key())) {
            ++reminder;
            continue;
        }
        dropped.append(reminder.key());
        _unqueue(reminder.key(), *reminder);
        reminder = _reminders.erase(reminder);
    }
    return dropped;
}

void ReminderSchedule::clear()
{
    _reminders.clear();
    _waiting.clear();
}

void ReminderSchedule::restartAll(qint64 sinceMs)
{
    _waiting.clear();
    for (auto reminder = _reminders.begin(); reminder != _reminders.end(); ++reminder) {
        reminder->sinceMs = sinceMs;
        _queue(reminder.key(), *reminder);
    }
}

std::optional<qint64> ReminderSchedule::msToNextDue(qint64 nowMs, qint64 intervalMs, const IsMuted& isMuted) const
{
    for (const auto& [sinceMs, consultingId] : _waiting)
        if (!isMuted(consultingId))
            return std::max<qint64>(0, sinceMs + intervalMs - nowMs);
    return std::nullopt;
}

ReminderSchedule::Due ReminderSchedule::remindDue(qint64 nowMs, qint64 intervalMs, const IsMuted& isMuted, int names)
{
    std::vector<qint64> due;
    for (auto waiting = _waiting.cbegin(); waiting != _waiting.cend() && nowMs - waiting->first >= intervalMs; ++waiting)
        if (!isMuted(waiting->second))
            due.push_back(waiting->second);
    for (const qint64 consultingId : due) {
        Reminder& reminder = _reminders[consultingId];
        _unqueue(consultingId, reminder);
        // However long the sleep that made it late, one reminder now and the next a whole
        // interval later.
        reminder.sinceMs = nowMs;
        ++reminder.times;
        _queue(consultingId, reminder);
    }
    const auto nearerFront = [this](qint64 a, qint64 b) { return _reminders.constFind(a)->place > _reminders.constFind(b)->place; };
    const auto named = due.begin() + std::min<qsizetype>(names, qsizetype(due.size()));
    std::partial_sort(due.begin(), named, due.end(), nearerFront);
    Due result{int(due.size()), {}};
    for (auto consultingId = due.begin(); consultingId != named; ++consultingId)
        result.names.append(_reminders.constFind(*consultingId)->name);
    return result;
}

void ReminderSchedule::_queue(qint64 consultingId, const Reminder& reminder)
{
    if (reminder.isListed && reminder.times < _maxReminders)
        _waiting.emplace(reminder.sinceMs, consultingId);
}

void ReminderSchedule::_unqueue(qint64 consultingId, const Reminder& reminder)
{
    if (reminder.isListed && reminder.times < _maxReminders)
        _waiting.erase({reminder.sinceMs, consultingId});
}
