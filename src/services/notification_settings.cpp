#include "services/notification_settings.h"

#include "core/fire_and_forget.h"
#include "platform/key_value_store.h"

#include <QDebug>
#include <QStringList>
#include <algorithm>

namespace {

const QString reminderKey = QStringLiteral("reminderMinutes");
const QString quietHoursKey = QStringLiteral("quietHours");
const QString quietStartKey = QStringLiteral("quietStart");
const QString quietEndKey = QStringLiteral("quietEnd");
const QString soundKey = QStringLiteral("sound");
const QString doNotDisturbKey = QStringLiteral("doNotDisturb");
const QString mutedKey = QStringLiteral("mutedConversations");
const QString tallyConversationsKey = QStringLiteral("conversations");
const QString tallyMessagesKey = QStringLiteral("messages");
const QString timeFormat = QStringLiteral("HH:mm");

QString flagText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Spaces, not commas: the INI format reads a comma-separated value as a list, not as text.
QString idsText(const QList<qint64>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(' '));
}

bool isOnStep(QTime time)
{
    return time.isValid() && time.second() == 0 && time.minute() % NotificationSettings::quietStepMinutes == 0;
}

}  // namespace

NotificationSettings::NotificationSettings(std::shared_ptr<KeyValueStore> store, QObject* parent)
    : QObject(parent), _keyValues(std::move(store))
{
    _tallyWrite.setSingleShot(true);
    _tallyWrite.setInterval(1000);
    connect(&_tallyWrite, &QTimer::timeout, this, &NotificationSettings::_writeTally);
    _load();
}

NotificationSettings::~NotificationSettings()
{
    if (_tallyWrite.isActive())
        _writeTally();
}

void NotificationSettings::_load()
{
    _reminderMinutes = _readReminderMinutes();
    _isQuietHoursOn = _readFlag(quietHoursKey, false);
    _quietStart = _readTime(quietStartKey, defaultQuietStart);
    _quietEnd = _readTime(quietEndKey, defaultQuietEnd);
    _isSoundOn = _readFlag(soundKey, true);
    _isDoNotDisturb = _readFlag(doNotDisturbKey, false);
    _muted = _readIds(group + QLatin1Char('/') + mutedKey);
    if (_muted.size() > maxMuted)
        _muted = _muted.mid(_muted.size() - maxMuted);
    _mutedSet = QSet<qint64>(_muted.cbegin(), _muted.cend());
    _tally.conversations = _readIds(tallyGroup + QLatin1Char('/') + tallyConversationsKey);
    _tally.messages = _readCount(tallyGroup + QLatin1Char('/') + tallyMessagesKey);
    _tallied = QSet<qint64>(_tally.conversations.cbegin(), _tally.conversations.cend());
}

std::optional<QString> NotificationSettings::_read(const QString& key)
{
    try {
        return _keyValues->getString(key);
    } catch (...) {
        // Not text at all (a list the INI format made of it): as bad as any other value.
        return QStringLiteral("(not text)");
    }
}

void NotificationSettings::_badValue(const QString& key, const QString& value, const QString& fallback)
{
    qWarning().noquote() << QStringLiteral("NotificationSettings: the stored %1 \"%2\" does not read; using %3").arg(key, value, fallback);
}

int NotificationSettings::_readReminderMinutes()
{
    const QString key = group + QLatin1Char('/') + reminderKey;
    const std::optional<QString> text = _read(key);
    if (!text)
        return defaultReminderMinutes;
    bool ok = false;
    const int minutes = text->toInt(&ok);
    if (ok && std::find(reminderChoices.cbegin(), reminderChoices.cend(), minutes) != reminderChoices.cend())
        return minutes;
    _badValue(key, *text, QString::number(defaultReminderMinutes));
    return defaultReminderMinutes;
}

bool NotificationSettings::_readFlag(const QString& name, bool fallback)
{
    const QString key = group + QLatin1Char('/') + name;
    const std::optional<QString> text = _read(key);
    if (!text)
        return fallback;
    if (*text == flagText(true) || *text == flagText(false))
        return *text == flagText(true);
    _badValue(key, *text, flagText(fallback));
    return fallback;
}

QTime NotificationSettings::_readTime(const QString& name, QTime fallback)
{
    const QString key = group + QLatin1Char('/') + name;
    const std::optional<QString> text = _read(key);
    if (!text)
        return fallback;
    const QTime time = QTime::fromString(*text, timeFormat);
    if (isOnStep(time))
        return time;
    _badValue(key, *text, fallback.toString(timeFormat));
    return fallback;
}

QList<qint64> NotificationSettings::_readIds(const QString& key)
{
    const std::optional<QString> text = _read(key);
    if (!text)
        return {};
    QList<qint64> ids;
    for (const QString& part : text->split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (!ok) {
            _badValue(key, *text, QStringLiteral("none"));
            return {};
        }
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

qint64 NotificationSettings::_readCount(const QString& key)
{
    const std::optional<QString> text = _read(key);
    if (!text)
        return 0;
    bool ok = false;
    const qint64 count = text->toLongLong(&ok);
    if (ok && count >= 0)
        return count;
    _badValue(key, *text, QStringLiteral("0"));
    return 0;
}

void NotificationSettings::_write(const QString& key, const QString& value)
{
    fireAndForget(_keyValues->setString(key, value), QStringLiteral("NotificationSettings: "));
}

void NotificationSettings::setReminderMinutes(int minutes)
{
    if (std::find(reminderChoices.cbegin(), reminderChoices.cend(), minutes) == reminderChoices.cend() || minutes == _reminderMinutes)
        return;
    _reminderMinutes = minutes;
    _write(group + QLatin1Char('/') + reminderKey, QString::number(minutes));
    emit changed();
}

void NotificationSettings::setQuietHoursOn(bool on)
{
    if (on == _isQuietHoursOn)
        return;
    _isQuietHoursOn = on;
    _write(group + QLatin1Char('/') + quietHoursKey, flagText(on));
    emit changed();
}

void NotificationSettings::setQuietStart(QTime start)
{
    if (!isOnStep(start) || start == _quietStart)
        return;
    _quietStart = start;
    _write(group + QLatin1Char('/') + quietStartKey, start.toString(timeFormat));
    emit changed();
}

void NotificationSettings::setQuietEnd(QTime end)
{
    if (!isOnStep(end) || end == _quietEnd)
        return;
    _quietEnd = end;
    _write(group + QLatin1Char('/') + quietEndKey, end.toString(timeFormat));
    emit changed();
}

void NotificationSettings::setSoundOn(bool on)
{
    if (on == _isSoundOn)
        return;
    _isSoundOn = on;
    _write(group + QLatin1Char('/') + soundKey, flagText(on));
    emit changed();
}

void NotificationSettings::setDoNotDisturb(bool on)
{
    if (on == _isDoNotDisturb)
        return;
    _isDoNotDisturb = on;
    _write(group + QLatin1Char('/') + doNotDisturbKey, flagText(on));
    emit changed();
}

void NotificationSettings::setMuted(qint64 consultingId, bool muted)
{
    if (muted == isMuted(consultingId))
        return;
    if (muted) {
        _muted.append(consultingId);
        _mutedSet.insert(consultingId);
        if (_muted.size() > maxMuted)
            _mutedSet.remove(_muted.takeFirst());
    } else {
        _muted.removeOne(consultingId);
        _mutedSet.remove(consultingId);
    }
    _write(group + QLatin1Char('/') + mutedKey, idsText(_muted));
    emit changed();
}

void NotificationSettings::addToQuietTally(qint64 consultingId)
{
    ++_tally.messages;
    if (!_tallied.contains(consultingId)) {
        _tallied.insert(consultingId);
        _tally.conversations.append(consultingId);
    }
    if (!_tallyWrite.isActive())
        _tallyWrite.start();
}

void NotificationSettings::clearQuietTally()
{
    _tally = {};
    _tallied.clear();
    _tallyWrite.stop();
    _writeTally();
}

void NotificationSettings::_writeTally()
{
    if (_tally.isEmpty()) {
        fireAndForget(_keyValues->remove(tallyGroup + QLatin1Char('/') + tallyConversationsKey), QStringLiteral("NotificationSettings: "));
        fireAndForget(_keyValues->remove(tallyGroup + QLatin1Char('/') + tallyMessagesKey), QStringLiteral("NotificationSettings: "));
        return;
    }
    _write(tallyGroup + QLatin1Char('/') + tallyConversationsKey, idsText(_tally.conversations));
    _write(tallyGroup + QLatin1Char('/') + tallyMessagesKey, QString::number(_tally.messages));
}
