#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

// At most one desktop notification per conversation per window, the newest message winning:
// a burst of thousands of messages would otherwise queue thousands of calls to the
// notification server, each one replacing the last, and keep the program from keeping up.
// A conversation is held only while its window runs: past it, it would show at once anyway,
// so a flood of many conversations is forgotten a window later.
class ToastThrottle : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultWindow = std::chrono::seconds(1);

    explicit ToastThrottle(std::chrono::milliseconds window = defaultWindow, QObject* parent = nullptr);

    // Runs `show` now when the conversation showed nothing within the window; otherwise
    // keeps it, in place of any kept before, for the end of the window.
    void submit(qint64 conversation, std::function<void()> show);
    void clear();

    // The conversations whose window still runs.
    qsizetype heldConversations() const { return _entries.size(); }

private:
    struct Entry {
        qint64 shownAtMs = 0;
        std::function<void()> pending;
    };
    struct Shown {
        qint64 conversation = 0;
        qint64 atMs = 0;
    };

    void _show(qint64 conversation, qint64 nowMs, const std::function<void()>& show);
    void _endWindows();
    void _armForFirstWindow();

    std::chrono::milliseconds _window;
    QHash<qint64, Entry> _entries;
    // Each showing in the order it happened, so the windows end from the front; a showing
    // its conversation has followed with another is passed over.
    std::deque<Shown> _shown;
    QElapsedTimer _clock;
    QTimer _timer;
};
