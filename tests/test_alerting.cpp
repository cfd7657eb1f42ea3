/*
 * Drives the alert center over real settings, a real store and a real window service, with the
 * toast and the clocks replaced, and checks what the agent is told, when, and what is taken back.
 * init() builds that chain anew for each test and data row; restart() rebuilds the alert center
 * and its settings over the reopened store, while the window, the connection and the clock stay.
 * Reminders and quiet hours follow the fake clock, moved by pass() or set directly, whereas the
 * throttle test runs in real time. The reminder schedule, the throttle and the badge pictures are
 * also tested on their own.
 */
#include "models/conversation_list.h"
#include "platform/key_value_store.h"
#include "services/alert_center.h"
#include "services/connection_state.h"
#include "services/notification_settings.h"
#include "services/reminder_schedule.h"
#include "services/unread_badge_icon.h"
#include "services/window_service.h"
#include "support/await_task.h"
#include "support/test_environment.h"
#include "views/widgets/app_font.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// Notes what it is asked to show or withdraw instead of reaching the desktop. Its coroutines
// finish without suspending, so an entry is in the lists as soon as the call returns.
class RecordingToast : public Toast {
public:
    QCoro::Task<> show(ToastMessage message) override
    {
        shown.append(std::move(message));
        co_return;
    }
    QCoro::Task<> withdraw(QString tag, QString group) override
    {
        // Kept as "group/tag", so conversation 1 reads "conversations/1" in the checks.
        withdrawn.append(group + u'/' + tag);
        co_return;
    }
    void withdrawAll() override { ++withdrawnAll; }
    QList<ToastMessage> shown;
    QStringList withdrawn;
    int withdrawnAll = 0;
};

// The clocks the rules read, moved by the test instead of waited for.
struct FakeClock {
    // Noon lies outside the default quiet hours of 21:00 to 08:00, so a test starts out of the
    // quiet unless it sets the time.
    QDateTime wall{QDate(2026, 12, 16), QTime(12, 0)};
    qint64 boot = 1'000'000;
    // Both functions read this object through its address, so later changes to its fields reach
    // the alert center at once; the object has to stay in place while they are in use.
    AlertClock clock()
    {
        return {[this] { return wall; }, [this] { return boot; }};
    }
};

// How long a minute lasts on the boot clock, as the alert center is told: ten minutes are 10,000
// ms there, while the wall clock moves by true minutes.
constexpr std::chrono::milliseconds minute = 1000ms;

// A list row for one conversation with its number of unread messages; zero makes it a read one.
std::shared_ptr<NotificationModel> row(qint64 consultingId, const QString& name, qint64 unread)
{
    auto message = std::make_shared<LastChatContentDto>(
        LastChatContentDto{consultingId, 1, name, 1001, consultingId, 1, 0, 0, QStringLiteral("문의"), false, 0});
    return std::make_shared<NotificationModel>(NotificationModel{consultingId, std::move(message), unread, QStringLiteral("c")});
}

// A live message as the alert center receives it. Tests that check neither title nor names leave
// the default name.
IncomingMessage message(qint64 consultingId, const QString& name = QStringLiteral("고객"))
{
    return {consultingId, name, QStringLiteral("안녕하세요"), QStringLiteral("consulting/1")};
}

}  // namespace

class TestAlerting : public QObject {
    Q_OBJECT

    std::shared_ptr<KeyValueStore> _store;
    // The alert center is given references to the connection and the window, so both must outlive
    // it.
    std::unique_ptr<ConnectionState> _connection;
    std::unique_ptr<WindowService> _window;
    std::shared_ptr<RecordingToast> _toast;
    std::shared_ptr<NotificationSettings> _settings;
    std::unique_ptr<AlertCenter> _alerts;
    FakeClock _clock;

    // Needs the store, the window and the connection in place. The toast is new each time, so
    // after a restart its lists hold only what was told since.
    void start()
    {
        _toast = std::make_shared<RecordingToast>();
        _settings = std::make_shared<NotificationSettings>(_store);
        _alerts = std::make_unique<AlertCenter>(*_window, *_connection, _toast, _settings, _clock.clock(), minute, 0ms);
        // The alert center's first look (a summary owed from before a restart) comes one turn later.
        QCoreApplication::processEvents();
    }

    // As after quitting and starting again: the same stored choices, read from disk.
    void restart()
    {
        // The alert center goes first, then the settings it shares, so neither works on while the
        // process store is replaced.
        _alerts.reset();
        _settings.reset();
        KeyValueStore::forgetProcessStore();
        // Opened again rather than kept, so a choice that was never written to disk is lost here
        // and the test notices.
        _store = awaitTask(KeyValueStore::open());
        start();
    }

    // Hands over a whole list and waits until the window shows its count. That count is of
    // conversations with something unread, not of messages: rows with 2, 1 and 0 unread give 2.
    void showRows(const QList<std::shared_ptr<NotificationModel>>& rows)
    {
        _alerts->rowsChanged(rows);
        QTRY_COMPARE(_window->unreadCount(), int(std::count_if(rows.cbegin(), rows.cend(), [](const auto& r) { return r->unreadCount > 0; })));
    }

    // Moves both clocks in one jump and has the rules look once at the end of it. pass(35min) is
    // therefore a sleep through three intervals, while 35 calls of pass(1min) are a machine left
    // running.
    void pass(std::chrono::minutes span)
    {
        _clock.boot += qint64(span.count()) * minute.count();
        _clock.wall = _clock.wall.addSecs(span.count() * 60);
        _alerts->reconsider();
        QCoreApplication::processEvents();
    }

    // The titles in the order they were told; comparing the whole list also proves that nothing
    // else was shown.
    QStringList titles() const
    {
        QStringList all;
        for (const ToastMessage& toast : std::as_const(_toast->shown))
            all << toast.title;
        return all;
    }

private slots:
    void initTestCase()
    {
        // Offscreen Qt on Windows finds no system font at all, so the badge's figure would have
        // no glyphs; the program's own face stands in there.
        if (QFontDatabase::families().isEmpty()) {
            loadAppFonts();
            QGuiApplication::setFont(appFont(12, QFont::Normal));
        }
    }

    void init()
    {
        // Startup order matters: the storage is emptied and opened first, then come the connection
        // and the window, and last start(), which needs them all.
        _store = testEnvironment().startFresh()->store();
        _connection = std::make_unique<ConnectionState>();
        _window = std::make_unique<WindowService>(nullptr);
        // Assigned in place, so each test begins at the same noon and the same boot time whatever
        // the one before it did.
        _clock = {};
        start();
    }

    void cleanup()
    {
        // Taken down in the reverse of the order of use: the alert center before the settings, the
        // window and the connection it works with.
        _alerts.reset();
        _settings.reset();
        _window.reset();
        _connection.reset();
    }

    void aMessageIsToldAtOnceWithItsSound()
    {
        _alerts->messageArrived(message(7, QStringLiteral("김민수")));
        QTRY_COMPARE(_toast->shown.size(), 1);
        // The tag is the conversation's number alone; with the group it forms the identity by
        // which the notification is later withdrawn.
        QCOMPARE(_toast->shown[0].tag, "7");
        QCOMPARE(_toast->shown[0].group, AlertCenter::conversationGroup);
        QCOMPARE(_toast->shown[0].title, "김민수");
        // The click and the buttons name the conversation; no sign-in link leaves the program.
        QCOMPARE(_toast->shown[0].link, "tovanel-agent://conversation/7");
        QCOMPARE(_toast->shown[0].buttons.size(), 2);
        QCOMPARE(_toast->shown[0].buttons[0].label, AlertCenter::openText);
        QCOMPARE(_toast->shown[0].buttons[0].link, "tovanel-agent://conversation/7");
        QCOMPARE(_toast->shown[0].buttons[1].label, AlertCenter::markReadText);
        QCOMPARE(_toast->shown[0].buttons[1].link, "tovanel-agent://read/7");
        QVERIFY(!_toast->shown[0].silent);
        // The sound setting is read when a message is told, so turning it off affects the next
        // toast without a restart.
        _settings->setSoundOn(false);
        _alerts->messageArrived(message(8));
        QTRY_COMPARE(_toast->shown.size(), 2);
        QVERIFY(_toast->shown[1].silent);
    }

    // Each row: how long the agent leaves the list unread in steps, and the reminders by then.
    // A conversation is held only while its window runs: the newest message of a burst shows
    // at the window's end, and a flood of conversations is forgotten a window later.
    void theThrottleHoldsAConversationOnlyWhileItsWindowRuns()
    {
        ToastThrottle throttle(250ms);
        QStringList shown;
        // A conversation with no window running is shown inside submit() itself, which is why all
        // 1000 are there with no wait. Each showing opens that conversation's own window, so one
        // never delays another.
        for (qint64 conversation = 1; conversation <= 1000; ++conversation)
            throttle.submit(conversation, [&shown, conversation] { shown << QString::number(conversation); });
        QCOMPARE(shown.size(), 1000);
        QCOMPARE(throttle.heldConversations(), 1000);
        // Both arrive within the window of 7 and are held; the second replaces the first, so one
        // showing follows, not two.
        throttle.submit(7, [&shown] { shown << QStringLiteral("7 again"); });
        throttle.submit(7, [&shown] { shown << QStringLiteral("7 newest"); });
        QCOMPARE(shown.size(), 1000);
        // The held message is shown from the event loop when the window ends, so the check has to
        // let events run.
        QTRY_COMPARE(shown.size(), 1001);
        QCOMPARE(shown.last(), "7 newest");
        // Its showing opened another window; every other one has ended.
        QTRY_COMPARE(throttle.heldConversations(), 1);
        QTRY_COMPARE(throttle.heldConversations(), 0);
        // With no window left, 7 is treated as new again and shown at once.
        throttle.submit(7, [&shown] { shown << QStringLiteral("7 later"); });
        QCOMPARE(shown.last(), "7 later");
    }

    void remindersComeEachIntervalThreeTimesAtMost_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("reminders");
        // Each number is one call of pass(), with the default interval of ten minutes.
        QTest::newRow("not yet") << QList<int>{9} << 0;
        QTest::newRow("one interval") << QList<int>{10} << 1;
        QTest::newRow("three intervals") << QList<int>{10, 10, 10} << 3;
        // The fourth and fifth intervals pass in silence, since three reminders are the most for
        // one wait.
        QTest::newRow("no fourth") << QList<int>{10, 10, 10, 10, 10} << 3;
        // A sleep through several intervals: one reminder at wake, the next an interval later.
        QTest::newRow("asleep for 35 minutes") << QList<int>{35} << 1;
        // The next interval runs from the reminder at minute 35, not from the missed ones: nothing
        // at minute 44, the second reminder at 45. Counting on from minute 30 would have brought
        // it at 40.
        QTest::newRow("asleep, then an interval") << QList<int>{35, 9, 1} << 2;
    }
    void remindersComeEachIntervalThreeTimesAtMost()
    {
        QFETCH(QList<int>, steps);
        QFETCH(int, reminders);
        // Two conversations wait and one is read, so the reminder must say 2 and leave the third
        // name out.
        showRows({row(1, QStringLiteral("김민수"), 2), row(2, QStringLiteral("박지은"), 1), row(3, QStringLiteral("읽음"), 0)});
        for (const int step : steps)
            pass(std::chrono::minutes(step));
        QCOMPARE(_toast->shown.size(), reminders);
        for (const ToastMessage& toast : std::as_const(_toast->shown)) {
            QCOMPARE(toast.title, "답장을 기다리는 문의 2건");
            QCOMPARE(toast.body, "김민수, 박지은");
            QCOMPARE(toast.tag, AlertCenter::reminderTag);
            QCOMPARE(toast.group, AlertCenter::summaryGroup);
            // A reminder speaks for several conversations, so it opens the list and offers no
            // buttons that would act on one.
            QCOMPARE(toast.link, "tovanel-agent://list");
            QVERIFY(toast.buttons.isEmpty());
        }
    }

    void aReadOrANewMessageStartsTheCountAgain()
    {
        showRows({row(1, QStringLiteral("가"), 1), row(2, QStringLiteral("나"), 1)});
        // Both waits began together, so they share each reminder: three toasts for two
        // conversations, not six.
        pass(10min);
        pass(10min);
        pass(10min);
        QCOMPARE(_toast->shown.size(), 3);
        // A new message from 1: its wait starts now, with three reminders again; 2 is done.
        pass(5min);
        // The fourth toast is the message itself. It comes at minute 35, so the new wait falls due
        // at 45, which the next step reaches.
        _alerts->messageArrived(message(1, QStringLiteral("가")));
        QTRY_COMPARE(_toast->shown.size(), 4);
        pass(10min);
        QCOMPARE(_toast->shown.size(), 5);
        // The count of 1 shows that only the new wait was reminded of; conversation 2 had used up
        // its three.
        QCOMPARE(_toast->shown[4].title, "답장을 기다리는 문의 1건");
        QCOMPARE(_toast->shown[4].body, "가");
        // Read: withdrawn, and never reminded again.
        _alerts->conversationRead(1);
        QCOMPARE(_toast->withdrawn, QStringList{"conversations/1"});
        showRows({row(1, QStringLiteral("가"), 0), row(2, QStringLiteral("나"), 1)});
        // Three more intervals bring nothing: 1 is read, and 2, still unread, has no reminder
        // left.
        pass(30min);
        QCOMPARE(_toast->shown.size(), 5);
        // Read elsewhere, as a fetched list tells: its notification goes as well, once.
        showRows({row(1, QStringLiteral("가"), 0), row(2, QStringLiteral("나"), 0)});
        // Conversation 1 is listed once although it was read both here and in the fetched list, so
        // a read already known is not withdrawn again.
        QCOMPARE(_toast->withdrawn, (QStringList{"conversations/1", "conversations/2"}));
    }

    // Live messages and reads come as changes, taken in row by row: the count, and the
    // notification of a conversation pushed out of a full list, are those the whole list gives.
    void eachChangeCountsAsTheWholeListWould()
    {
        QList<std::shared_ptr<NotificationModel>> rows;
        // A full list with four unread conversations: 1, 2, 3 and the last one, which is the next
        // to be pushed out.
        for (qint64 id = 1; id <= ConversationList::maxConversations; ++id)
            rows.append(row(id, QStringLiteral("고객"), id <= 3 || id == ConversationList::maxConversations ? 1 : 0));
        ConversationList list;
        list.follow(rows);
        // Counts afresh from the rows, by conversation, as the measure for the count kept up
        // change by change.
        const auto unreadInList = [&list] {
            QSet<qint64> unread;
            for (const auto& each : list.rows())
                if (each->unreadCount > 0)
                    unread.insert(each->lastChatContentDto->consultingId);
            return int(unread.size());
        };
        // Plays a live message: the row gains one unread and moves to the front, and the alert
        // center gets the list together with the change that led to it.
        const auto message = [&](qint64 consultingId) {
            const std::shared_ptr<NotificationModel> known = list.firstOf(consultingId);
            // The known row is copied before it is altered, so the model the list shared earlier
            // keeps its old number and the change from read to unread can still be told.
            auto renewed = known ? std::make_shared<NotificationModel>(*known) : row(consultingId, QStringLiteral("새 고객"), 0);
            ++renewed->unreadCount;
            const NotificationListChange change = list.putFirst(std::move(renewed));
            _alerts->rowsChanged(list.rows(), change);
        };
        // The first call passes the whole list without a change; the changes after it build on
        // this count.
        _alerts->rowsChanged(list.rows());
        QTRY_COMPARE(_window->unreadCount(), 4);

        message(50);  // a read conversation, unread again
        QTRY_COMPARE(_window->unreadCount(), unreadInList());
        // The fixed number stands beside the recount so that the two cannot be wrong in the same
        // way.
        QCOMPARE(_window->unreadCount(), 5);
        // A conversation already unread gains messages but not a second place in the count, so it
        // stays at 5.
        message(2);  // one unread already
        message(50);
        QTRY_COMPARE(_window->unreadCount(), unreadInList());
        QCOMPARE(_window->unreadCount(), 5);

        // A read made in the program takes two steps: the alert center is told of it, then the
        // list's own change follows. The count must drop by one, not two.
        _alerts->conversationRead(3);
        _alerts->rowsChanged(list.rows(), list.markRead(3));
        QTRY_COMPARE(_window->unreadCount(), 4);

        // A new conversation pushes out the least recent, which was unread.
        message(ConversationList::maxConversations + 1);
        QTRY_COMPARE(_window->unreadCount(), unreadInList());
        // One unread conversation enters and one leaves, so 4 stays 4; overlooking the one pushed
        // out would give 5.
        QCOMPARE(_window->unreadCount(), 4);
        // The row pushed out takes its notification with it, while 2, unread and still listed,
        // keeps its own.
        QVERIFY(_toast->withdrawn.contains(QStringLiteral("conversations/%1").arg(ConversationList::maxConversations)));
        QVERIFY(!_toast->withdrawn.contains(QStringLiteral("conversations/2")));
    }

    void aReminderNamesThreeNewestAndCountsTheRest()
    {
        // Five conversations with seven unread messages: the title counts conversations, so it
        // says 5. Three are named in list order and the remaining two become the figure at the
        // end.
        showRows({row(1, QStringLiteral("김민수"), 1), row(2, QStringLiteral("박지은"), 1), row(3, QStringLiteral("이서연"), 3),
                  row(4, QStringLiteral("최지훈"), 1), row(5, QStringLiteral("정하늘"), 1)});
        pass(10min);
        QCOMPARE(_toast->shown.size(), 1);
        QCOMPARE(_toast->shown[0].title, "답장을 기다리는 문의 5건");
        QCOMPARE(_toast->shown[0].body, "김민수, 박지은, 이서연 외 2명");
    }

    // Waits that began one after another fall due one after another: each reminder visits the
    // conversations due and no other (the thousands still waiting are not looked at), and names
    // them as the list shows them, its front first, whatever order their waits began in.
    void aReminderVisitsOnlyTheConversationsDue()
    {
        ReminderSchedule schedule(AlertCenter::maxReminders);
        // Ten minutes in milliseconds; the schedule is given plain times here and reads no clock.
        const qint64 interval = 600'000;
        schedule.beginPlacing(10'003);
        // Their waits begin 1 ms apart, from 100,001 to 110,000, and their places leave the front
        // of the list to the three older ones.
        for (qint64 consultingId = 1; consultingId <= 10'000; ++consultingId) {
            schedule.startWaiting(consultingId, 100'000 + consultingId);
            schedule.placeInList(consultingId, 3 + consultingId, QStringLiteral("고객%1").arg(consultingId));
        }
        // Three older waits, a's the oldest; the list holds them in front, in the order c, b, a.
        struct Older {
            qint64 consultingId;
            qint64 sinceMs;
            qsizetype position;
            QString name;
        };
        // Added oldest first but placed in the opposite order, so names in the order of adding or
        // of waiting would differ from those in list order.
        for (const Older& older : {Older{-1, 1'000, 2, "a"}, Older{-2, 2'000, 1, "b"}, Older{-3, 3'000, 0, "c"}}) {
            schedule.startWaiting(older.consultingId, older.sinceMs);
            schedule.placeInList(older.consultingId, older.position, older.name);
        }
        int looked = 0;
        // Mutes nobody; it counts how many conversations the schedule asks about, which shows how
        // many it visits.
        const auto countingMuted = [&looked](qint64) {
            ++looked;
            return false;
        };

        // The earliest wait decides: a began at 1,000 and falls due at 601,000.
        QCOMPARE(schedule.msToNextDue(0, interval, countingMuted), 1'000 + interval);
        // At 602,500 the waits of a (due at 601,000) and b (602,000) are over, and c is due only
        // at 603,000. The names come as b, a because b stands further up the list.
        const ReminderSchedule::Due first = schedule.remindDue(2'500 + interval, interval, countingMuted, 3);
        QCOMPARE(first.count, 2);
        QCOMPARE(first.names, (QStringList{"b", "a"}));
        // Set back to zero so the next check counts the second reminder alone.
        looked = 0;
        // At 603,500 only c is due, as a and b were reminded at 602,500 and wait a full interval
        // from there. One look among some ten thousand entries proves that the rest are not
        // visited.
        const ReminderSchedule::Due second = schedule.remindDue(3'500 + interval, interval, countingMuted, 3);
        QCOMPARE(second.count, 1);
        QCOMPARE(second.names, QStringList{"c"});
        QCOMPARE(looked, 1);

        // A new message puts its conversation in front and its wait after every other.
        schedule.startWaiting(9'999, 200'000);
        schedule.putFront(9'999, QStringLiteral("새 고객"));
        const ReminderSchedule::Due third = schedule.remindDue(200'000 + interval, interval, countingMuted, 3);
        // All of 1 to 10,000 are due by now, the renewed one among them; a, b and c are not,
        // having been reminded less than an interval ago. So 고객1 follows the new front although c,
        // b and a stood before it in the list.
        QCOMPARE(third.count, 10'000);
        QCOMPARE(third.names, (QStringList{"새 고객", "고객1", "고객2"}));
    }

    void theIntervalIsTheAgentsChoice_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("remindersIn30Minutes");
        QTest::newRow("off") << 0 << 0;
        // Due at minutes 5, 10 and 15; the limit of three then leaves the second half of the 30
        // minutes silent.
        QTest::newRow("5") << 5 << 3;
        // The only reminder falls on the last minute, so the end of the interval counts as due.
        QTest::newRow("30") << 30 << 1;
    }
    void theIntervalIsTheAgentsChoice()
    {
        QFETCH(int, interval);
        QFETCH(int, remindersIn30Minutes);
        _settings->setReminderMinutes(interval);
        showRows({row(1, QStringLiteral("가"), 1)});
        // Single minutes keep every interval apart; one jump of 30 would yield a single reminder
        // for an interval of 5 as well.
        for (int step = 0; step < 30; ++step)
            pass(1min);
        QCOMPARE(_toast->shown.size(), remindersIn30Minutes);
    }

    void aMutedConversationIsCountedButNeverTold()
    {
        QSignalSpy changed(_settings.get(), &NotificationSettings::changed);
        _settings->setMuted(1, true);
        QCOMPARE(changed.count(), 1);
        // No toast is expected from this; the full list of titles further down would show one.
        _alerts->messageArrived(message(1));
        showRows({row(1, QStringLiteral("가"), 4), row(2, QStringLiteral("나"), 1)});
        // Muting silences a conversation but leaves it in the unread count and in the tray's text.
        QCOMPARE(_window->unreadCount(), 2);
        QVERIFY(_window->trayToolTip().endsWith(QStringLiteral("읽지 않은 문의 2건")));
        pass(10min);
        // The reminder counts and names the other conversation only, although two are unread.
        QCOMPARE(titles(), QStringList{"답장을 기다리는 문의 1건"});
        QCOMPARE(_toast->shown[0].body, "나");

        restart();
        QVERIFY(_settings->isMuted(1));
        // The second restart checks the way back: unmuting must be stored too, or the conversation
        // would fall silent again.
        _settings->setMuted(1, false);
        restart();
        QVERIFY(!_settings->isMuted(1));
    }

    void theOldestMutedConversationIsForgottenPastTheCap()
    {
        // One more than the limit, in ascending order, so number 1 is the oldest and the one to
        // go.
        for (qint64 id = 1; id <= NotificationSettings::maxMuted + 1; ++id)
            _settings->setMuted(id, true);
        // Checked after a restart, so both the limit and the order of muting are those of the
        // stored list.
        restart();
        QCOMPARE(_settings->mutedConversations().size(), NotificationSettings::maxMuted);
        QVERIFY(!_settings->isMuted(1));
        QVERIFY(_settings->isMuted(2));
        QVERIFY(_settings->isMuted(NotificationSettings::maxMuted + 1));
    }

    void quietHoursSpanMidnight_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("quiet");
        const QTime nine(21, 0), eight(8, 0);
        QTest::newRow("before the start") << nine << eight << QTime(20, 59) << false;
        // The start belongs to the quiet and the end does not: 21:00 is quiet, 08:00 no longer is.
        QTest::newRow("at the start") << nine << eight << QTime(21, 0) << true;
        // With the start later than the end, the window runs over midnight: quiet is from 21:00 on
        // or before 08:00.
        QTest::newRow("at midnight") << nine << eight << QTime(0, 0) << true;
        QTest::newRow("just before the end") << nine << eight << QTime(7, 59) << true;
        QTest::newRow("at the end") << nine << eight << QTime(8, 0) << false;
        QTest::newRow("daytime window, inside") << QTime(12, 30) << QTime(13, 30) << QTime(13, 0) << true;
        QTest::newRow("daytime window, outside") << QTime(12, 30) << QTime(13, 30) << QTime(23, 0) << false;
        // Equal times make an empty window, not a quiet of the whole day.
        QTest::newRow("same start and end") << nine << nine << QTime(21, 0) << false;
    }
    void quietHoursSpanMidnight()
    {
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(QTime, now);
        QFETCH(bool, quiet);
        _clock.wall.setTime(now);
        _settings->setQuietStart(start);
        _settings->setQuietEnd(end);
        QVERIFY(!_alerts->isQuiet());  // off by default
        // The hours alone have no effect; the switch puts them in force.
        _settings->setQuietHoursOn(true);
        QCOMPARE(_alerts->isQuiet(), quiet);
    }

    void theQuietHoldsAcrossARestartAndEndsWithOneSummary()
    {
        _settings->setQuietHoursOn(true);  // 21:00 to 08:00
        _clock.wall.setTime(QTime(23, 0));
        // One row is listed as unread so that the live count and a reminder that must not come can
        // both be checked.
        showRows({row(1, QStringLiteral("가"), 1)});
        // The tally so far: conversations 1 and 2 with three messages. Together with the one from
        // 4 after the restart, that makes 3 conversations and 4 messages.
        _alerts->messageArrived(message(1));
        _alerts->messageArrived(message(2));
        _alerts->messageArrived(message(1));
        _settings->setMuted(3, true);
        _alerts->messageArrived(message(3));  // muted: not even in the summary
        // Three intervals go by for conversation 1, yet the reminder stays silent like the
        // messages.
        pass(30min);
        QCOMPARE(_window->unreadCount(), 1);  // the count stays live
        // The tally must come back from the store; kept in memory alone, the summary would speak
        // of one message.
        restart();
        QVERIFY(_alerts->isQuiet());
        _alerts->messageArrived(message(4));
        // Only the time of day is changed. At 07:59 the quiet still holds, and the next minute
        // reaches its end.
        _clock.wall.setTime(QTime(7, 59));
        _alerts->reconsider();
        QVERIFY(_toast->shown.isEmpty());
        pass(1min);
        QCOMPARE(titles(), QStringList{AlertCenter::summaryTitle});
        QCOMPARE(_toast->shown[0].body, "대화 3개, 메시지 4건");
        QCOMPARE(_toast->shown[0].tag, AlertCenter::summaryTag);
        QCOMPARE(_toast->shown[0].group, AlertCenter::summaryGroup);
        QCOMPARE(_toast->shown[0].link, "tovanel-agent://list");
        // Told once: the quiet's tally is gone, also from the store.
        pass(1min);
        // The toast is a new one, so an empty list means that the new start found no summary owed.
        restart();
        QCOMPARE(_toast->shown.size(), 0);
        QVERIFY(_settings->quietTally().isEmpty());
    }

    void doNotDisturbEndsWhenTurnedOffOrTheWindowIsOpened()
    {
        _settings->setDoNotDisturb(true);
        _alerts->messageArrived(message(1));
        _alerts->messageArrived(message(1));
        // Two default intervals pass, so this covers reminders as well as the two messages.
        pass(20min);
        QVERIFY(_toast->shown.isEmpty());
        // Opening the window tells what was missed but does not turn the setting off: the summary
        // comes and the quiet goes on.
        _alerts->windowOpenedByAgent();
        QCOMPARE(titles(), QStringList{AlertCenter::summaryTitle});
        QCOMPARE(_toast->shown[0].body, "대화 1개, 메시지 2건");
        QVERIFY(_alerts->isQuiet());
        // Tallied from zero again, so the second summary holds this message alone and not the two
        // already told.
        _alerts->messageArrived(message(2));
        _settings->setDoNotDisturb(false);
        QCOMPARE(_toast->shown.size(), 2);
        QCOMPARE(_toast->shown[1].body, "대화 1개, 메시지 1건");
        // Out of the quiet, a message is told by itself again, under its own conversation's tag.
        _alerts->messageArrived(message(2));
        QTRY_COMPARE(_toast->shown.size(), 3);
        QCOMPARE(_toast->shown[2].tag, "2");
    }

    void settingsSurviveARestart()
    {
        // Each value differs from its default, so one that was not stored would show after the
        // restart.
        _settings->setReminderMinutes(30);
        _settings->setQuietHoursOn(true);
        _settings->setQuietStart(QTime(22, 30));
        _settings->setQuietEnd(QTime(6, 0));
        _settings->setSoundOn(false);
        _settings->setDoNotDisturb(true);
        // Not a choice the screen offers: ignored.
        _settings->setReminderMinutes(7);
        _settings->setQuietEnd(QTime(6, 10));
        restart();
        QCOMPARE(_settings->reminderMinutes(), 30);
        QVERIFY(_settings->isQuietHoursOn());
        QCOMPARE(_settings->quietStart(), QTime(22, 30));
        QCOMPARE(_settings->quietEnd(), QTime(6, 0));
        QVERIFY(!_settings->isSoundOn());
        QVERIFY(_settings->isDoNotDisturb());
    }

    void aStoredValueThatDoesNotReadFallsBackToItsDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("interval") << "reminderMinutes"
                                  << "7"
                                  << "10";
        QTest::newRow("quiet hours") << "quietHours"
                                     << "yes"
                                     << "false";
        QTest::newRow("start") << "quietStart"
                               << "25:00"
                               << "21:00";
        QTest::newRow("end off the half hour") << "quietEnd"
                                               << "08:10"
                                               << "08:00";
        QTest::newRow("sound") << "sound"
                               << ""
                               << "true";
        // One part that is no number discards the whole list; 12 and 14 are not kept.
        QTest::newRow("muted") << "mutedConversations"
                               << "12 x 14"
                               << "none";
    }
    void aStoredValueThatDoesNotReadFallsBackToItsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, fallback);
        const QString stored = NotificationSettings::group + QLatin1Char('/') + key;
        // Written straight to the store, as the setters would not accept such a value.
        awaitTask(_store->setString(stored, value));
        // Expected before the restart, because the warning comes while the stored settings are
        // read. The test fails if the warning does not come, so falling back in silence is not
        // enough.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("NotificationSettings: the stored %1 \"%2\" does not read; using %3").arg(stored, value, fallback)));
        restart();
        // Every setting is checked for each row: the bad one takes its default, and the others
        // must not be disturbed by it.
        QCOMPARE(_settings->reminderMinutes(), NotificationSettings::defaultReminderMinutes);
        QVERIFY(!_settings->isQuietHoursOn());
        QCOMPARE(_settings->quietStart(), NotificationSettings::defaultQuietStart);
        QCOMPARE(_settings->quietEnd(), NotificationSettings::defaultQuietEnd);
        QVERIFY(_settings->isSoundOn());
        QVERIFY(_settings->mutedConversations().isEmpty());
    }

    void signingOutForgetsTheSession()
    {
        showRows({row(1, QStringLiteral("가"), 1)});
        // Holds the message back, so that at sign-out both a tally and a waiting conversation are
        // there to be forgotten.
        _settings->setDoNotDisturb(true);
        _alerts->messageArrived(message(1));
        _alerts->sessionEnded();
        // What was told is taken back with the session.
        QCOMPARE(_toast->withdrawnAll, 1);
        QCOMPARE(_window->unreadCount(), 0);
        QCOMPARE(_window->iconPath(), WindowService::normalIcon);
        // Ending the quiet would bring the summary and the 30 minutes a reminder, had either
        // outlived the session.
        _settings->setDoNotDisturb(false);
        pass(30min);
        QVERIFY(_toast->shown.isEmpty());
    }

    // The figure on the icon, read back from its pixels: the badge's colour at the top right
    // with white strokes inside, the same picture for every count above nine.
    void theIconCarriesTheCount_data()
    {
        QTest::addColumn<int>("side");
        for (const int side : {16, 20, 24, 32, 40, 64})
            QTest::addRow("%d px", side) << side;
    }
    void theIconCarriesTheCount()
    {
        QFETCH(int, side);
        const QIcon base(WindowService::normalIcon);
        const auto render = [&](int count) { return UnreadBadgeIcon::make(base, count).pixmap(QSize(side, side)).toImage(); };
        const QImage one = render(1), nine = render(9), ten = render(10), many = render(250);
        QCOMPARE(one.size(), QSize(side, side));
        QCOMPARE(UnreadBadgeIcon::label(9), "9");
        QCOMPARE(UnreadBadgeIcon::label(10), "9+");
        // Looks at the top right quarter alone and returns the pixels in the badge's colour and
        // the white ones. A pixel counts as the badge's when its three channels differ from the
        // colour by less than 24 in sum and it is opaque, which leaves out blended edges.
        const auto badgePixels = [](const QImage& image) {
            int badge = 0, white = 0;
            for (int y = 0; y < image.height() / 2; ++y)
                for (int x = image.width() / 2; x < image.width(); ++x) {
                    const QColor colour = image.pixelColor(x, y);
                    const QColor want = UnreadBadgeIcon::badgeColour;
                    badge += std::abs(colour.red() - want.red()) + std::abs(colour.green() - want.green())
                                     + std::abs(colour.blue() - want.blue())
                                 < 24
                             && colour.alpha() == 255;
                    white += colour.red() > 240 && colour.green() > 240 && colour.blue() > 240 && colour.alpha() == 255;
                }
            return std::pair{badge, white};
        };
        for (const QImage& image : {one, nine, ten}) {
            const auto [badge, white] = badgePixels(image);
            // At 16 px the quarter has 64 pixels and at least 16 of them must be the badge's.
            QVERIFY2(badge >= side * side / 16, qPrintable(QString::number(badge)));
            QVERIFY2(white > 0, "no figure on the badge");
        }
        QVERIFY(one != nine);
        QVERIFY(nine != ten);
        // Both counts read "9+", so the pictures must match pixel for pixel.
        QCOMPARE(ten, many);
        // At 200 % the picture is drawn at twice the pixels, not scaled up.
        const QPixmap sharp = UnreadBadgeIcon::make(base, 3).pixmap(QSize(side, side), 2.0);
        QCOMPARE(sharp.size(), QSize(side * 2, side * 2));
    }

    // What Windows lays over the taskbar button at its small icon size: the badge alone, round
    // and filling the picture, the figure inside it, nothing of the logo.
    void theBadgeAloneFillsItsPicture_data()
    {
        QTest::addColumn<int>("side");
        for (const int side : {16, 20, 24, 32})
            QTest::addRow("%d px", side) << side;
    }
    void theBadgeAloneFillsItsPicture()
    {
        QFETCH(int, side);
        const auto render = [&](int count) {
            // The ratio is fixed at 1.0 so the picture has exactly the pixels asked for, and the
            // format gives every image the same layout with its transparency.
            return UnreadBadgeIcon::badge(count).pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        // One figure of a single character and one of two, the wider being likelier to reach the
        // rim.
        for (const int count : {1, 10}) {
            const QImage image = render(count);
            QCOMPARE(image.size(), QSize(side, side));
            int badge = 0, badgeLowerLeft = 0, white = 0, whiteAtTheRim = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const QColor colour = image.pixelColor(x, y);
                    const QColor want = UnreadBadgeIcon::badgeColour;
                    const bool isBadge = std::abs(colour.red() - want.red()) + std::abs(colour.green() - want.green())
                                                 + std::abs(colour.blue() - want.blue())
                                             < 24
                                         && colour.alpha() == 255;
                    badge += isBadge;
                    badgeLowerLeft += isBadge && x < side / 2 && y >= side / 2;
                    // A looser measure of white than for the icon, so that the softened edge of a
                    // stroke at the rim is found too.
                    const bool isWhite = colour.red() > 200 && colour.green() > 200 && colour.blue() > 200 && colour.alpha() > 200;
                    white += isWhite;
                    whiteAtTheRim += isWhite && (x == 0 || y == 0 || x == side - 1 || y == side - 1);
                }
            // A full circle covers about 79 % of its square, and the figure takes some of that
            // away; two fifths, 102 of 256 pixels at 16 px, leaves room for it.
            QVERIFY2(badge >= side * side * 2 / 5, qPrintable(QString::number(badge)));
            // The lower left is where a badge drawn only in the top right corner would leave
            // nothing.
            QVERIFY2(badgeLowerLeft >= side * side / 16, qPrintable(QString::number(badgeLowerLeft)));
            QVERIFY2(white > 0, "no figure on the badge");
            QCOMPARE(whiteAtTheRim, 0);
            // Clear corners show that the badge is round and that nothing is drawn behind it.
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
            QCOMPARE(image.pixelColor(side - 1, side - 1).alpha(), 0);
        }
        QVERIFY(render(1) != render(10));
        QCOMPARE(render(10), render(250));
    }

    void theWindowServiceShowsTheCountAndTheNormalIconAtZero()
    {
        _window->showUnreadCount(3);
        QCOMPARE(_window->iconPath(), WindowService::notificationIcon);
        // The path only says which state is shown; the picture in the tray is the normal icon with
        // the count drawn on it.
        QCOMPARE(_window->trayIcon()->icon().pixmap(32, 32).toImage(),
                 UnreadBadgeIcon::make(QIcon(WindowService::normalIcon), 3).pixmap(32, 32).toImage());
        // Zero has to restore the plain icon, without an empty badge.
        _window->showUnreadCount(0);
        QCOMPARE(_window->iconPath(), WindowService::normalIcon);
        QCOMPARE(_window->trayIcon()->icon().pixmap(32, 32).toImage(), QIcon(WindowService::normalIcon).pixmap(32, 32).toImage());
    }
};

// The macro makes the test environment before the application, so Qt starts offscreen and with the
// temporary settings folder.
TOVANEL_TEST_MAIN(TestAlerting)
#include "test_alerting.moc"
