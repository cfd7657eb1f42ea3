#pragma once

#include "models/notification_list.h"
#include "models/notification_model.h"
#include "platform/boot_clock_timer.h"
#include "platform/toast.h"
#include "services/notification_settings.h"
#include "services/reminder_schedule.h"
#include "services/toast_throttle.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class ConnectionState;
class WindowService;

// The clocks the alerting rules read: the wall clock for quiet hours (a time of day, which
// holds across sleep and restarts) and a clock that runs on through sleep for reminders.
// Tests stand in for both.
struct AlertClock {
    std::function<QDateTime()> wallNow;
    std::function<qint64()> bootMs;
    static AlertClock system();
};

// One customer message as the agent is told of it.
struct IncomingMessage {
    qint64 consultingId = 0;
    QString senderName;
    QString contents;
    QString linkUrl;
};

// What the agent is told, and when: one desktop notification per conversation at a time
// (coalesced), reminders of conversations left unread, quiet hours and "do not disturb"
// with a summary when they end, silenced conversations, and the unread count on the tray.
// The notification view model tells it what happened; it alone decides what is shown.
class AlertCenter : public QObject {
    Q_OBJECT
public:
    // The most of a customer's name and message a notification carries (an ellipsis follows).
    static constexpr qsizetype titleLength = 100;
    static constexpr qsizetype bodyLength = 300;
    // Each conversation is reminded this often for the same message at most.
    static constexpr int maxReminders = 3;
    // Names a reminder lists before "외 N명".
    static constexpr int namesInReminder = 3;
    // A conversation's notification is tagged with its consultingId in this group; the
    // reminder and the summary, each replacing its predecessor, have a group of their own.
    static inline const QString conversationGroup = QStringLiteral("conversations");
    static inline const QString summaryGroup = QStringLiteral("summaries");
    static inline const QString reminderTag = QStringLiteral("reminder");
    static inline const QString summaryTag = QStringLiteral("quiet-summary");
    static inline const QString openText = QStringLiteral("열기");
    static inline const QString markReadText = QStringLiteral("읽음으로 표시");
    static inline const QString summaryTitle = QStringLiteral("방해 금지 중 받은 문의");
    static inline const QString offlineText = QStringLiteral("연결이 끊겼습니다. 다시 연결하는 중…");

    // `minute` is how long one minute of the reminder interval lasts (shorter in tests).
    AlertCenter(WindowService& windowService, ConnectionState& connection, std::shared_ptr<Toast> toast,
                std::shared_ptr<NotificationSettings> settings, AlertClock clock = AlertClock::system(),
                std::chrono::milliseconds minute = std::chrono::minutes(1),
                std::chrono::milliseconds toastWindow = ToastThrottle::defaultWindow, QObject* parent = nullptr);
    ~AlertCenter() override;

    NotificationSettings& settings() { return *_settings; }

    // What happened. A customer's message, live or found missed after a gap.
    void messageArrived(const IncomingMessage& message);
    // The agent opened the conversation.
    void conversationRead(qint64 consultingId);
    // The list as it stands now, most recent first. A change that leads from the list told
    // before is taken in at once, row by row; any other list is read whole once per turn of
    // the event loop.
    void rowsChanged(const NotificationList& rows, const NotificationListChange& change = {});
    // The agent signed out: nothing of this session is told any more, and what was told is
    // taken back.
    void sessionEnded();
    // The program ends (the tray's exit, an update): no notification of ours stays behind.
    void withdrawAll();
    // The agent brought the window up: what arrived in the quiet is summed up now.
    void windowOpenedByAgent();

    bool isQuiet() const;
    // Runs what is due now (reminders, the end of the quiet); the timer calls it, and so do
    // tests after moving their clock.
    void reconsider();

    int unreadConversations() const { return _unreadConversations; }

signals:
    // The quiet began or ended.
    void quietChanged(bool isQuiet);

private:
    void _showMessage(const IncomingMessage& message);
    // Takes the conversation's notification back, from the screen and the system's list.
    void _withdrawConversation(qint64 consultingId);
    void _takeRows();
    void _takeChange(const NotificationList& rows, const NotificationListChange& change);
    void _count(const NotificationModel& row);
    void _uncount(const NotificationModel& row);
    // The row stands in front of the list now: its conversation is the most recent.
    void _putFront(const NotificationModel& row);
    ReminderSchedule::IsMuted _isMuted() const;
    void _finishTurn();
    void _remindDue(qint64 nowMs);
    void _summariseQuiet();
    void _restartReminders(qint64 nowMs);
    void _showSummary();
    void _showWindowToast(QString tag, QString title, QString body);
    QCoro::Task<> _show(ToastMessage message);
    void _showTrayStatus();
    void _armTimer();
    std::optional<qint64> _msToQuietBoundary() const;
    std::optional<qint64> _intervalMs() const;

    WindowService& _windowService;
    ConnectionState& _connection;
    std::shared_ptr<Toast> _toast;
    std::shared_ptr<NotificationSettings> _settings;
    AlertClock _clock;
    std::chrono::milliseconds _minute;
    ToastThrottle* _throttle;
    BootClockTimer _timer;
    bool _wasQuiet = false;
    // The unread conversations, with their reminders.
    ReminderSchedule _reminders{maxReminders};
    // The latest rows, read at the next turn of the event loop when `_rowsTaken` is false.
    NotificationList _rows;
    bool _rowsTaken = true;
    // The rows with unread messages (each with its conversation), and how many of them each
    // conversation has (a fetched list may hold two rows of one), kept as changes come so that
    // a live message costs the same in a list of ten rows as in one of ten thousand.
    QHash<const NotificationModel*, qint64> _unreadRows;
    QHash<qint64, int> _unreadRowsByConversation;
    QTimer _rowsTimer;
    int _unreadConversations = 0;
};
