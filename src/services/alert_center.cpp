#include "services/alert_center.h"

#include "core/app_link.h"
#include "core/fire_and_forget.h"
#include "platform/time_asleep.h"
#include "services/connection_state.h"
#include "services/window_service.h"
#include "utils/text.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <limits>

// The rows keep this much of a name and a message; a notification must not show more.
static_assert(keptTextLength >= AlertCenter::bodyLength && keptTextLength >= AlertCenter::titleLength);

namespace {

// One desktop notification per conversation: a new message replaces the earlier one.
QString messageTag(qint64 consultingId)
{
    return QString::number(consultingId);
}

bool isWithin(QTime time, QTime start, QTime end)
{
    // The same start and end is an empty window, not a whole day without notifications.
    if (start == end)
        return false;
    if (start < end)
        return start <= time && time < end;
    return time >= start || time < end;
}

}  // namespace

AlertClock AlertClock::system()
{
    // The monotonic clock stands still in sleep; adding the time asleep makes a clock that
    // runs on, as the boot-clock timer does.
    auto monotonic = std::make_shared<QElapsedTimer>();
    monotonic->start();
    const qint64 asleepAtStart = timeAsleepMs();
    return {[] { return QDateTime::currentDateTime(); },
            [monotonic, asleepAtStart] { return monotonic->elapsed() + (timeAsleepMs() - asleepAtStart); }};
}

AlertCenter::AlertCenter(WindowService& windowService, ConnectionState& connection, std::shared_ptr<Toast> toast,
                         std::shared_ptr<NotificationSettings> settings, AlertClock clock, std::chrono::milliseconds minute,
                         std::chrono::milliseconds toastWindow, QObject* parent)
    : QObject(parent),
      _windowService(windowService),
      _connection(connection),
      _toast(std::move(toast)),
      _settings(std::move(settings)),
      _clock(std::move(clock)),
      _minute(minute),
      _throttle(new ToastThrottle(toastWindow, this))
{
    _wasQuiet = isQuiet();
    _rowsTimer.setSingleShot(true);
    _rowsTimer.setInterval(0);
    connect(&_rowsTimer, &QTimer::timeout, this, &AlertCenter::_finishTurn);
    connect(&_timer, &BootClockTimer::timeout, this, &AlertCenter::reconsider);
    // Every choice takes effect at once: the quiet may have begun or ended, an interval changed.
    connect(_settings.get(), &NotificationSettings::changed, this, &AlertCenter::reconsider);
    connect(&_connection, &ConnectionState::offlineChanged, this, &AlertCenter::_showTrayStatus);
    // A time of day that passed while the machine slept is noticed at wake.
    connect(&_connection, &ConnectionState::woke, this, &AlertCenter::reconsider);
    // A quiet that ended while the program was not running is summed up once it runs.
    QTimer::singleShot(0, this, &AlertCenter::reconsider);
}

AlertCenter::~AlertCenter() = default;

bool AlertCenter::isQuiet() const
{
    if (_settings->isDoNotDisturb())
        return true;
    return _settings->isQuietHoursOn() && isWithin(_clock.wallNow().time(), _settings->quietStart(), _settings->quietEnd());
}

void AlertCenter::messageArrived(const IncomingMessage& message)
{
    // A new message starts the conversation's wait, and its reminders, again.
    _reminders.startWaiting(message.consultingId, _clock.bootMs());
    if (_settings->isMuted(message.consultingId))
        return;
    if (isQuiet()) {
        _settings->addToQuietTally(message.consultingId);
        return;
    }
    _throttle->submit(message.consultingId, [this, message] { _showMessage(message); });
    // Its reminder is armed with the next look at the rows, once per turn however many came.
    if (!_rowsTimer.isActive())
        _rowsTimer.start();
}

void AlertCenter::_showMessage(const IncomingMessage& message)
{
    // The click and the buttons name the conversation only: the sign-in link, with the token
    // of that moment, is made when the agent clicks.
    const QString open = AppLink::openConversation(message.consultingId).toString();
    ToastMessage toast{messageTag(message.consultingId),
                       conversationGroup,
                       message.senderName,
                       message.contents,
                       open,
                       {{openText, open}, {markReadText, AppLink::markRead(message.consultingId).toString()}},
                       !_settings->isSoundOn()};
    fireAndForget(_show(std::move(toast)), QStringLiteral("NotificationViewModel._showNotification: "));
}

QCoro::Task<> AlertCenter::_show(ToastMessage message)
{
    const auto toast = _toast;
    try {
        // A notification shows a few lines; the system gets no more than that, however long
        // the customer's message.
        message.title = leadingText(message.title, titleLength);
        message.body = leadingText(message.body, bodyLength);
        co_await toast->show(std::move(message));
    } catch (...) {
        printFailure(QStringLiteral("NotificationViewModel._showNotification: "));
    }
}

void AlertCenter::conversationRead(qint64 consultingId)
{
    _reminders.remove(consultingId);
    // The agent has the conversation open: its notification has done its job.
    _withdrawConversation(consultingId);
}

void AlertCenter::_withdrawConversation(qint64 consultingId)
{
    fireAndForget(_toast->withdraw(messageTag(consultingId), conversationGroup), QStringLiteral("AlertCenter.withdraw: "));
}

void AlertCenter::rowsChanged(const NotificationList& rows, const NotificationListChange& change)
{
    if (_rowsTaken && change.appliesTo(_rows))
        _takeChange(rows, change);
    else
        _rowsTaken = false;
    _rows = rows;
    // A flood publishes thousands of lists a second; the icon and the tray follow once per turn.
    if (!_rowsTimer.isActive())
        _rowsTimer.start();
}

void AlertCenter::_takeChange(const NotificationList& rows, const NotificationListChange& change)
{
    using Kind = NotificationListChange::Kind;
    switch (change.kind) {
    case Kind::replaced:
    case Kind::none:
        return;
    case Kind::moved:
        // The renewal first: its conversation never looks read in between.
        _count(*rows.first());
        _uncount(*change.before.at(change.from));
        _putFront(*rows.first());
        return;
    case Kind::inserted:
        _count(*rows.first());
        if (change.droppedLast)
            _uncount(*change.before.last());
        _putFront(*rows.first());
        return;
    case Kind::countsChanged:
        for (const qsizetype position : change.positions) {
            const NotificationModel& row = *rows.at(position);
            if (row.unreadCount > 0)
                _count(row);
            else
                _uncount(row);
        }
        return;
    }
}

void AlertCenter::_count(const NotificationModel& row)
{
    if (row.unreadCount <= 0 || _unreadRows.contains(&row))
        return;
    const qint64 consultingId = row.lastChatContentDto->consultingId;
    _unreadRows.insert(&row, consultingId);
    // Unread when first seen (the first list of a session): the wait is counted from now.
    if (++_unreadRowsByConversation[consultingId] == 1 && !_reminders.contains(consultingId))
        _reminders.startWaiting(consultingId, _clock.bootMs());
}

void AlertCenter::_putFront(const NotificationModel& row)
{
    _reminders.putFront(row.lastChatContentDto->consultingId, row.lastChatContentDto->memberName);
}

void AlertCenter::_uncount(const NotificationModel& row)
{
    const auto counted = _unreadRows.constFind(&row);
    if (counted == _unreadRows.constEnd())
        return;
    const qint64 consultingId = *counted;
    _unreadRows.erase(counted);
    const auto conversation = _unreadRowsByConversation.find(consultingId);
    if (--*conversation > 0)
        return;
    _unreadRowsByConversation.erase(conversation);
    // Read elsewhere, or gone from the list: its notification has nothing left to say.
    if (_reminders.remove(consultingId))
        _withdrawConversation(consultingId);
}

void AlertCenter::_finishTurn()
{
    if (!_rowsTaken)
        return _takeRows();
    _unreadConversations = int(_unreadRowsByConversation.size());
    _windowService.showUnreadCount(_unreadConversations);
    _showTrayStatus();
    // A new wait ends after every other, and one that ended early is rearmed when the timer
    // finds nothing due: the timer moves only when it stands.
    if (!_timer.isActive())
        _armTimer();
}

void AlertCenter::_takeRows()
{
    const qint64 now = _clock.bootMs();
    _unreadRows.clear();
    _unreadRowsByConversation.clear();
    // From the back, so that a conversation's place is that of its first row, and its reminder
    // is there to be placed: a fetched list may hold a read row of it before an unread one.
    _reminders.beginPlacing(_rows.size());
    for (auto at = _rows.cend(); at != _rows.cbegin();) {
        const NotificationModel& row = **--at;
        const qint64 consultingId = row.lastChatContentDto->consultingId;
        if (row.unreadCount > 0) {
            _unreadRows.insert(&row, consultingId);
            ++_unreadRowsByConversation[consultingId];
            // Unread when first seen (the first list of a session): the wait is counted from now.
            if (!_reminders.contains(consultingId))
                _reminders.startWaiting(consultingId, now);
        }
        _reminders.placeInList(consultingId, at - _rows.cbegin(), row.lastChatContentDto->memberName);
    }
    _rowsTaken = true;
    // Read elsewhere (on the phone, say): the fetched list says so, and its notification goes.
    const QList<qint64> readElsewhere =
        _reminders.removeIf([this](qint64 consultingId) { return !_unreadRowsByConversation.contains(consultingId); });
    for (const qint64 consultingId : readElsewhere)
        _withdrawConversation(consultingId);
    _unreadConversations = int(_unreadRowsByConversation.size());
    _windowService.showUnreadCount(_unreadConversations);
    _showTrayStatus();
    _armTimer();
}

void AlertCenter::_showTrayStatus()
{
    if (_connection.isOffline())
        return _windowService.setTrayStatus(offlineText);
    _windowService.setTrayStatus(_unreadConversations > 0 ? QStringLiteral("읽지 않은 문의 %1건").arg(_unreadConversations) : QString());
}

void AlertCenter::sessionEnded()
{
    _throttle->clear();
    _reminders.clear();
    _rows = {};
    _rowsTaken = true;
    _unreadRows.clear();
    _unreadRowsByConversation.clear();
    _rowsTimer.stop();
    _timer.stop();
    _settings->clearQuietTally();
    _unreadConversations = 0;
    _windowService.showUnreadCount(0);
    _showTrayStatus();
    withdrawAll();
}

void AlertCenter::withdrawAll()
{
    try {
        _toast->withdrawAll();
    } catch (...) {
        printFailure(QStringLiteral("AlertCenter.withdrawAll: "));
    }
}

void AlertCenter::windowOpenedByAgent()
{
    _summariseQuiet();
}

void AlertCenter::reconsider()
{
    const qint64 now = _clock.bootMs();
    const bool quiet = isQuiet();
    if (quiet != std::exchange(_wasQuiet, quiet)) {
        // Reminders held back by the quiet start over: the summary speaks for them.
        if (!quiet)
            _restartReminders(now);
        emit quietChanged(quiet);
    }
    // Also after a restart: a quiet that ended while the program was not running.
    if (!quiet) {
        _summariseQuiet();
        _remindDue(now);
    }
    _armTimer();
}

void AlertCenter::_summariseQuiet()
{
    const NotificationSettings::QuietTally tally = _settings->quietTally();
    if (tally.isEmpty())
        return;
    _settings->clearQuietTally();
    _showWindowToast(summaryTag, summaryTitle, QStringLiteral("대화 %1개, 메시지 %2건").arg(tally.conversations.size()).arg(tally.messages));
}

void AlertCenter::_restartReminders(qint64 nowMs)
{
    _reminders.restartAll(nowMs);
}

void AlertCenter::_remindDue(qint64 nowMs)
{
    // Called only outside the quiet.
    const std::optional<qint64> interval = _intervalMs();
    if (!interval)
        return;
    const ReminderSchedule::Due due = _reminders.remindDue(nowMs, *interval, _isMuted(), namesInReminder);
    if (due.count == 0)
        return;
    QStringList names;
    for (const QString& name : due.names)
        names.append(leadingText(name, titleLength));
    QString body = names.join(QStringLiteral(", "));
    if (due.count > names.size())
        body += QStringLiteral(" 외 %1명").arg(due.count - names.size());
    _showWindowToast(reminderTag, QStringLiteral("답장을 기다리는 문의 %1건").arg(due.count), body);
}

ReminderSchedule::IsMuted AlertCenter::_isMuted() const
{
    return [settings = _settings](qint64 consultingId) { return settings->isMuted(consultingId); };
}

void AlertCenter::_showWindowToast(QString tag, QString title, QString body)
{
    // A click brings up the window with the list, not a page.
    ToastMessage toast{std::move(tag),         summaryGroup, std::move(title), std::move(body), AppLink::showList().toString(), {},
                       !_settings->isSoundOn()};
    fireAndForget(_show(std::move(toast)), QStringLiteral("NotificationViewModel._showNotification: "));
}

void AlertCenter::_armTimer()
{
    const qint64 now = _clock.bootMs();
    qint64 wait = std::numeric_limits<qint64>::max();
    if (const std::optional<qint64> boundary = _msToQuietBoundary())
        wait = *boundary;
    const std::optional<qint64> interval = _intervalMs();
    if (interval && !isQuiet()) {
        if (const std::optional<qint64> due = _reminders.msToNextDue(now, *interval, _isMuted()))
            wait = std::min(wait, *due);
    }
    if (wait == std::numeric_limits<qint64>::max())
        return _timer.stop();
    _timer.start(wait);
}

std::optional<qint64> AlertCenter::_msToQuietBoundary() const
{
    if (!_settings->isQuietHoursOn() || _settings->quietStart() == _settings->quietEnd())
        return std::nullopt;
    const QDateTime now = _clock.wallNow();
    qint64 nearest = std::numeric_limits<qint64>::max();
    for (const QTime boundary : {_settings->quietStart(), _settings->quietEnd()}) {
        QDateTime next = now;
        next.setTime(boundary);
        if (next <= now)
            next = next.addDays(1);
        nearest = std::min(nearest, now.msecsTo(next));
    }
    // A moment past the boundary, so the time of day read then is inside the new half.
    return nearest + 1;
}

std::optional<qint64> AlertCenter::_intervalMs() const
{
    const int minutes = _settings->reminderMinutes();
    if (minutes <= 0)
        return std::nullopt;
    return minutes * qint64(_minute.count());
}
