#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>

// When the program comes back by itself after it ended: after an abnormal end only (a crash,
// a hang ended by the watchdog, any exit code but 0), and at most `maxRestarts` times in any
// `window`, so that a program that cannot start does not start for ever. An exit with 0 is the
// agent's own (the tray's exit), an update's or a hand-over to the copy that runs: never
// restarted.
class RestartPolicy {
public:
    static constexpr int maxRestarts = 3;
    static constexpr std::chrono::minutes window{10};

    enum class Verdict { Ended, Restart, TooManyRestarts };

    // The program ended with `exitCode` at `nowMs` (a clock that keeps counting, in ms).
    // A restart it allows counts from then on.
    Verdict onEnd(quint32 exitCode, qint64 nowMs);

    // The restarts made in the window that ends at `nowMs`.
    int restartsInWindow(qint64 nowMs);

private:
    std::deque<qint64> _restarts;
};
