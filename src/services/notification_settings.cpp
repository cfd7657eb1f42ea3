/*
 * Holds the agent's notification choices, the muted conversations and a running tally of messages,
 * all loaded from the key-value store once, at construction. After that memory is what counts: a
 * setter checks its value, changes the field, starts a write nobody waits for and emits changed().
 * The tally is written by a one-second timer instead, and the destructor writes what is still
 * pending. Stored text that does not read is replaced by a default with a warning, so a damaged
 * store never stops the program from starting.
 */
#include "services/notification_settings.h"

#include "core/fire_and_forget.h"
#include "platform/key_value_store.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace {

// These names are part of the stored format: after renaming one, the value saved under the old
// name is no longer found and the default applies.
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

// Used for writing and for reading back, so both sides agree on the two texts.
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

// Where a choice is kept: in the group of the agent's choices.
QString choiceKey(const QString& name)
{
    return NotificationSettings::group + QLatin1Char('/') + name;
}

QString tallyKey(const QString& name)
{
    return NotificationSettings::tallyGroup + QLatin1Char('/') + name;
}

// With a step of 30, for example, 22:30 passes and 22:10 does not. The seconds must be zero
// because the stored form has none and would lose them.
bool isOnStep(QTime time)
{
    return time.isValid() && time.second() == 0 && time.minute() % NotificationSettings::quietStepMinutes == 0;
}

}  // namespace

NotificationSettings::NotificationSettings(std::shared_ptr<KeyValueStore> store, QObject* parent)
    : QObject(parent), _keyValues(std::move(store))
{
    // Single shot, so a burst of messages leads to one write, a second after the first of them.
    _tallyWrite.setSingleShot(true);
    _tallyWrite.setInterval(1000);
    connect(&_tallyWrite, &QTimer::timeout, this, &NotificationSettings::_writeTally);
    _load();
}

NotificationSettings::~NotificationSettings()
{
    // Without this, messages tallied within the last second would be missing at the next start.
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
    _muted = _readIds(choiceKey(mutedKey));
    // New ids are appended, so the end of the list is the newest. With a limit of 3, stored ids 1
    // 2 3 4 5 load as 3 4 5; the store keeps the longer text until the next mute or unmute.
    if (_muted.size() > maxMuted)
        _muted = _muted.mid(_muted.size() - maxMuted);
    // The list keeps the order that decides who is dropped first, the set mirrors it for lookup;
    // both must change together.
    _mutedSet = QSet<qint64>(_muted.cbegin(), _muted.cend());
    _tally.conversations = _readIds(tallyKey(tallyConversationsKey));
    _tally.messages = _readCount(tallyKey(tallyMessagesKey));
    _tallied = QSet<qint64>(_tally.conversations.cbegin(), _tally.conversations.cend());
}

// An absent value stays nullopt, which readers answer with their default and no warning. A value
// that throws becomes a text that none of them can parse, so it takes the same warning path as
// other bad text.
std::optional<QString> NotificationSettings::_read(const QString& key)
{
    try {
        return _keyValues->getString(key);
    } catch (...) {
        // Not text at all (a list the INI format made of it): as bad as any other value.
        return QStringLiteral("(not text)");
    }
}

// Only warns; the bad text stays in the store until that setting is next written, so the warning
// returns at each start.
void NotificationSettings::_badValue(const QString& key, const QString& value, const QString& fallback)
{
    qWarning().noquote() << QStringLiteral("NotificationSettings: the stored %1 \"%2\" does not read; using %3").arg(key, value, fallback);
}

int NotificationSettings::_readReminderMinutes()
{
    const QString key = choiceKey(reminderKey);
    const std::optional<QString> text = _read(key);
    if (!text)
        return defaultReminderMinutes;
    bool ok = false;
    const int minutes = text->toInt(&ok);
    // Parsing is not enough: a number that is not among the offered choices counts as bad as well.
    if (ok && std::find(reminderChoices.cbegin(), reminderChoices.cend(), minutes) != reminderChoices.cend())
        return minutes;
    _badValue(key, *text, QString::number(defaultReminderMinutes));
    return defaultReminderMinutes;
}

bool NotificationSettings::_readFlag(const QString& name, bool fallback)
{
    const QString key = choiceKey(name);
    const std::optional<QString> text = _read(key);
    if (!text)
        return fallback;
    // The match is exact, so "True" or "1" is a bad value and not a yes.
    if (*text == flagText(true) || *text == flagText(false))
        return *text == flagText(true);
    _badValue(key, *text, flagText(fallback));
    return fallback;
}

QTime NotificationSettings::_readTime(const QString& name, QTime fallback)
{
    const QString key = choiceKey(name);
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
        // One bad part voids the whole list: "12 x 7" loads as no ids, not as 12 and 7.
        if (!ok) {
            _badValue(key, *text, QStringLiteral("none"));
            return {};
        }
        // Repeats are dropped at their first position, so "5 8 5" loads as 5 8. setMuted relies on
        // this, as it removes just one entry when unmuting.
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
    // A value outside the choices is ignored without a signal, so what is written here can be read
    // back by _readReminderMinutes.
    if (std::find(reminderChoices.cbegin(), reminderChoices.cend(), minutes) != reminderChoices.cend())
        _change(_reminderMinutes, minutes, reminderKey, QString::number(minutes));
}

void NotificationSettings::setQuietHoursOn(bool on)
{
    _change(_isQuietHoursOn, on, quietHoursKey, flagText(on));
}

void NotificationSettings::setQuietStart(QTime start)
{
    // Off-step and invalid times are ignored, by the same test _readTime applies when loading.
    if (isOnStep(start))
        _change(_quietStart, start, quietStartKey, start.toString(timeFormat));
}

void NotificationSettings::setQuietEnd(QTime end)
{
    if (isOnStep(end))
        _change(_quietEnd, end, quietEndKey, end.toString(timeFormat));
}

void NotificationSettings::setSoundOn(bool on)
{
    _change(_isSoundOn, on, soundKey, flagText(on));
}

void NotificationSettings::setDoNotDisturb(bool on)
{
    _change(_isDoNotDisturb, on, doNotDisturbKey, flagText(on));
}

template <typename T>
void NotificationSettings::_change(T& choice, const T& value, const QString& name, const QString& text)
{
    // Setting the current value again neither writes nor signals, which also stops a listener that
    // sets the value it was just told of from looping.
    if (choice == value)
        return;
    choice = value;
    _write(choiceKey(name), text);
    // Emitted last, so listeners already read the new value; the write may still be under way.
    emit changed();
}

void NotificationSettings::setMuted(qint64 consultingId, bool muted)
{
    // Keeps the list free of duplicates. Muting a muted conversation again does not move it to the
    // newest end either.
    if (muted == isMuted(consultingId))
        return;
    if (muted) {
        _muted.append(consultingId);
        _mutedSet.insert(consultingId);
        // Over the limit the oldest mute gives way: with a limit of 3 and 4 5 6 muted, muting 7
        // leaves 5 6 7, and 4 is no longer muted.
        if (_muted.size() > maxMuted)
            _mutedSet.remove(_muted.takeFirst());
    } else {
        _muted.removeOne(consultingId);
        _mutedSet.remove(consultingId);
    }
    _write(choiceKey(mutedKey), idsText(_muted));
    emit changed();
}

void NotificationSettings::addToQuietTally(qint64 consultingId)
{
    // Messages count on each call, conversations once: calls with 5, 5 and 8 give three messages
    // and the conversations 5 8.
    ++_tally.messages;
    if (!_tallied.contains(consultingId)) {
        _tallied.insert(consultingId);
        _tally.conversations.append(consultingId);
    }
    // A running timer is left alone. Restarting it for each message would let a steady stream put
    // the write off without end.
    if (!_tallyWrite.isActive())
        _tallyWrite.start();
}

void NotificationSettings::clearQuietTally()
{
    _tally = {};
    _tallied.clear();
    _tallyWrite.stop();
    // Written at once instead of through the timer, so that a restart soon after does not bring
    // the cleared tally back.
    _writeTally();
}

void NotificationSettings::_writeTally()
{
    // An empty tally is stored as two absent keys, which _load reads as no conversations and zero
    // messages.
    if (_tally.isEmpty()) {
        fireAndForget(_keyValues->remove(tallyKey(tallyConversationsKey)), QStringLiteral("NotificationSettings: "));
        fireAndForget(_keyValues->remove(tallyKey(tallyMessagesKey)), QStringLiteral("NotificationSettings: "));
        return;
    }
    _write(tallyKey(tallyConversationsKey), idsText(_tally.conversations));
    _write(tallyKey(tallyMessagesKey), QString::number(_tally.messages));
}
