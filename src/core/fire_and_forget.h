#pragma once

#include "core/console.h"

#include <QCoro/QCoroTask>

namespace detail {
inline QCoro::Task<> guardDetached(QCoro::Task<> task, QString prefix)
{
    try {
        co_await std::move(task);
    } catch (...) {
        printFailure(prefix);
    }
}
}  // namespace detail

// Starts a task that nobody waits for. QCoro drops the exception of such a task silently,
// so anything that escapes it is printed with the given prefix instead of vanishing.
inline void fireAndForget(QCoro::Task<> task, const QString& prefix)
{
    detail::guardDetached(std::move(task), prefix);
}
