#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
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
    virtual QCoro::Task<> ensureSingleInstance(QString name, QStringList arguments, OnLaterCopy onLaterCopy) = 0;

    // The implementation for the platform the program is built for. Started with
    // `afterUpdateArgument` (by an update's installer), it waits up to a minute for the
    // running copy, the old version, to end and then runs itself.
    static std::unique_ptr<SingleInstance> create();
    static constexpr QLatin1StringView afterUpdateArgument{"--after-update"};
};
