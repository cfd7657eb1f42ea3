/*
 * Lets an ordinary test function wait for a coroutine: collect stores the task's value or
 * exception in a shared Outcome, while awaitTask turns the event loop until that is done or the
 * time is up.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QTest>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace detail {
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
// Takes the place of void, which std::optional cannot hold.
struct Nothing {};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<std::conditional_t<std::is_void_v<T>, Nothing, T>>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set last, after either the value or the error is in place.
    outcome->done = true;
}
}  // namespace detail

// Runs the event loop until the task completes and gives its result or rethrows its
// failure. QCoro::waitFor would hang on a task that throws.
template <typename T>
auto awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    using Value = std::conditional_t<std::is_void_v<T>, detail::Nothing, T>;
    // Shared with the coroutine, which may still be suspended when a timeout throws: it can then
    // finish later without writing to a dead stack frame.
    auto outcome = std::make_shared<detail::Outcome<Value>>();
    detail::collect<T>(std::move(task), outcome);
    const QDeadlineTimer deadline(timeout);
    while (!outcome->done) {
        if (deadline.hasExpired())
            throw std::runtime_error("the task did not finish in time");
        QTest::qWait(1);
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}
