#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// Keeps one copy of the program per user. A later copy hands its argument list to the
// running one and ends.
class SingleInstance {
public:
    using OnLaterCopy = std::function<void(const QStringList& arguments)>;

    virtual ~SingleInstance() = default;

    // Completes when this is the only running copy under `name`; from then on each list a
    // later copy hands over reaches `onLaterCopy` on the UI thread. When a copy already runs,
    // this hands it `arguments` and ends the process with exit code 0 instead of completing.
    // Where the guard cannot listen (the name is someone else's, say), it says so on the
    // console and completes: the program runs without it rather than not at all.
    virtual QCoro::Task<> ensureSingleInstance(QString name, QStringList arguments, OnLaterCopy onLaterCopy) = 0;

    // Hands `arguments` to the copy running under `name` and waits up to `endWait` in all for
    // it to end; completes with whether no copy runs any more (true at once when none ran).
    // Fails when a running copy does not take the arguments.
    virtual QCoro::Task<bool> endRunningCopy(QString name, QStringList arguments) = 0;

    // The implementation for the platform the program is built for. Started with
    // `afterUpdateArgument` (by an update's installer), it waits up to a minute for the
    // running copy, the old version, to end and then runs itself.
    static std::unique_ptr<SingleInstance> create();
    static constexpr QLatin1StringView afterUpdateArgument{"--after-update"};
    // The uninstaller starts a copy with this: it asks the running copy to end.
    static constexpr QLatin1StringView quitArgument{"--quit"};
    static constexpr std::chrono::seconds endWait{10};
};
