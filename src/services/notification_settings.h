#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QTime>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class KeyValueStore;

// The agent's own choices about being told: the reminder interval, quiet hours, the sound,
// "do not disturb" and the silenced conversations; and what arrived during the quiet, so that
// its summary survives a restart. Kept in the per-user store beside the three keys, each
// group of its own. Every change is stored at once; a stored value that does not read gives
// its default, with one console line.
class NotificationSettings : public QObject {
    Q_OBJECT
public:
    static inline const QString group = QStringLiteral("notificationSettings");
    static inline const QString tallyGroup = QStringLiteral("quietSummary");
    // The reminder intervals the agent can choose, in minutes; 0 turns reminders off.
    static constexpr std::array<int, 4> reminderChoices{0, 5, 10, 30};
    static constexpr int defaultReminderMinutes = 10;
    static inline const QTime defaultQuietStart{21, 0};
    static inline const QTime defaultQuietEnd{8, 0};
    // Quiet hours start and end on the hour or the half hour.
    static constexpr int quietStepMinutes = 30;
    // The most silenced conversations remembered; the oldest are forgotten first.
    static constexpr int maxMuted = 1000;

    // What arrived while it was quiet: each conversation once, and every message.
    struct QuietTally {
        QList<qint64> conversations;
        qint64 messages = 0;
        bool isEmpty() const { return messages == 0; }
    };

    // Reads the stored choices from an opened store.
    explicit NotificationSettings(std::shared_ptr<KeyValueStore> store, QObject* parent = nullptr);
    ~NotificationSettings() override;

    int reminderMinutes() const { return _reminderMinutes; }
    void setReminderMinutes(int minutes);
    bool isQuietHoursOn() const { return _isQuietHoursOn; }
    void setQuietHoursOn(bool on);
    QTime quietStart() const { return _quietStart; }
    void setQuietStart(QTime start);
    QTime quietEnd() const { return _quietEnd; }
    void setQuietEnd(QTime end);
    bool isSoundOn() const { return _isSoundOn; }
    void setSoundOn(bool on);
    // The tray's "방해 금지": quiet until it is turned off again.
    bool isDoNotDisturb() const { return _isDoNotDisturb; }
    void setDoNotDisturb(bool on);

    bool isMuted(qint64 consultingId) const { return _mutedSet.contains(consultingId); }
    const QSet<qint64>& mutedConversations() const { return _mutedSet; }
    void setMuted(qint64 consultingId, bool muted);

    const QuietTally& quietTally() const { return _tally; }
    // Counts one message of a conversation; stored shortly after, not at every message.
    void addToQuietTally(qint64 consultingId);
    void clearQuietTally();

signals:
    // Any choice changed (not the tally).
    void changed();

private:
    void _load();
    int _readReminderMinutes();
    bool _readFlag(const QString& name, bool fallback);
    QTime _readTime(const QString& name, QTime fallback);
    QList<qint64> _readIds(const QString& key);
    qint64 _readCount(const QString& key);
    std::optional<QString> _read(const QString& key);
    void _badValue(const QString& key, const QString& value, const QString& fallback);
    void _write(const QString& key, const QString& value);
    // Stores and announces a choice that differs from the one held.
    template <typename T>
    void _change(T& choice, const T& value, const QString& name, const QString& text);
    void _writeTally();

    std::shared_ptr<KeyValueStore> _keyValues;
    int _reminderMinutes = defaultReminderMinutes;
    bool _isQuietHoursOn = false;
    QTime _quietStart = defaultQuietStart;
    QTime _quietEnd = defaultQuietEnd;
    bool _isSoundOn = true;
    bool _isDoNotDisturb = false;
    QList<qint64> _muted;  // oldest first
    QSet<qint64> _mutedSet;
    QuietTally _tally;
    QSet<qint64> _tallied;
    // A flood during quiet hours writes the tally once a second, not once a message.
    QTimer _tallyWrite;
};
