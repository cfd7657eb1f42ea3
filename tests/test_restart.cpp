#include "platform/hang_watchdog.h"
#include "platform/restart_policy.h"
#include "support/test_environment.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using Ends = QList<QPair<int, quint32>>;  // seconds since the first end, exit code

// When the program comes back by itself, and when its UI thread counts as hung.
class TestRestart : public QObject {
    Q_OBJECT

    // Blocks this thread, the event loop with it, until `done` or `span` has passed.
    static void blockUntil(const std::atomic<bool>& done, std::chrono::milliseconds span)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done && elapsed.elapsed() < span.count())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private slots:
    void restartsFollowTheExitCodeAndStopAtThreeInTenMinutes_data()
    {
        QTest::addColumn<Ends>("ends");
        // R a restart, E the end the agent or an update asked for, T too many restarts.
        QTest::addColumn<QString>("verdicts");
        QTest::newRow("the tray's exit, an update, a hand-over") << Ends{{0, 0}} << "E";
        QTest::newRow("a crash") << Ends{{0, 0xC0000005}} << "R";
        QTest::newRow("a hang") << Ends{{0, 0xC0000194}} << "R";
        QTest::newRow("the fourth crash in 10 minutes") << Ends{{0, 11}, {60, 11}, {120, 11}, {180, 11}} << "RRRT";
        QTest::newRow("crashes that leave the window") << Ends{{0, 1}, {300, 1}, {599, 1}, {600, 1}, {601, 1}} << "RRRRT";
        QTest::newRow("an exit after the restarts") << Ends{{0, 1}, {1, 1}, {2, 1}, {3, 0}} << "RRRE";
    }

    void restartsFollowTheExitCodeAndStopAtThreeInTenMinutes()
    {
        QFETCH(Ends, ends);
        QFETCH(QString, verdicts);
        RestartPolicy policy;
        QString seen;
        // A clock that does not start at 0.
        const qint64 start = 86'400'000;
        for (const auto& [seconds, exitCode] : ends) {
            switch (policy.onEnd(exitCode, start + seconds * 1000)) {
            case RestartPolicy::Verdict::Restart:
                seen += u'R';
                break;
            case RestartPolicy::Verdict::Ended:
                seen += u'E';
                break;
            case RestartPolicy::Verdict::TooManyRestarts:
                seen += u'T';
                break;
            }
        }
        QCOMPARE(seen, verdicts);
    }

    void aHangIsTimeAwakeWithoutATurnOfTheEventLoop_data()
    {
        QTest::addColumn<bool>("turnsEventLoop");
        QTest::addColumn<bool>("asleep");
        QTest::addColumn<bool>("hangs");
        QTest::newRow("an event loop that turns") << true << false << false;
        QTest::newRow("a UI thread that is stuck") << false << false << true;
        QTest::newRow("a machine asleep") << false << true << false;
    }

    void aHangIsTimeAwakeWithoutATurnOfTheEventLoop()
    {
        QFETCH(bool, turnsEventLoop);
        QFETCH(bool, asleep);
        QFETCH(bool, hangs);
        const std::chrono::milliseconds limit(200);
        // Asleep, the awake clock stands still however long the UI thread does not answer.
        std::atomic<qint64> stillClock{1000};
        std::atomic<bool> hung{false};
        HangWatchdog::Clock clock;
        if (asleep)
            clock = [&stillClock] { return stillClock.load(); };
        HangWatchdog watchdog(
            limit, [&hung](std::chrono::milliseconds) { hung = true; }, clock);
        if (turnsEventLoop)
            QTest::qWait(int(limit.count()) * 10);
        else
            blockUntil(hung, limit * 10);
        QCOMPARE(hung.load(), hangs);
        if (asleep) {
            // Awake again, and still without a turn: that is a hang.
            stillClock += limit.count();
            blockUntil(hung, std::chrono::seconds(20));
            QVERIFY(hung);
        }
    }
};

TOVANEL_TEST_MAIN(TestRestart)
#include "test_restart.moc"
