#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

// At most one desktop notification per conversation per window, the newest message winning:
// a burst of thousands of messages would otherwise queue thousands of calls to the
// notification server, each one replacing the last, and keep the program from keeping up.
class ToastThrottle : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultWindow = std::chrono::seconds(1);

    explicit ToastThrottle(std::chrono::milliseconds window = defaultWindow, QObject* parent = nullptr);

    // Runs `show` now when the conversation showed nothing within the window; otherwise
    // keeps it, in place of any kept before, for the end of the window.
    void submit(qint64 conversation, std::function<void()> show);
    void clear();

private:
    struct Entry {
        std::optional<qint64> shownAtMs;
        std::function<void()> pending;
    };

    void _showDue();
    void _armForEarliestPending();

    std::chrono::milliseconds _window;
    QHash<qint64, Entry> _entries;
    QElapsedTimer _clock;
    QTimer _timer;
};
