#pragma once

// Runs a coroutine to its end on a nested event loop and keeps its result or
// its exception, so tests can check which kind of error came out.

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace orvane::testing {

// The value of a coroutine that gives none.
struct Done {
};

template<typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;

    [[nodiscard]] bool ok() const { return finished && !error; }
};

namespace detail {

template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T> *outcome, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    loop->quit();
}

} // namespace detail

template<typename T>
using OutcomeOf = Outcome<std::conditional_t<std::is_void_v<T>, Done, T>>;

// Waits at most limitMs; an unfinished task leaves finished false.
template<typename T>
auto runToEnd(QCoro::Task<T> task, int limitMs = 20000)
{
    using Value = std::conditional_t<std::is_void_v<T>, Done, T>;
    Outcome<Value> outcome;
    QEventLoop loop;
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if constexpr (std::is_void_v<T>) {
        auto wrap = [](QCoro::Task<> inner) -> QCoro::Task<Done> {
            co_await std::move(inner);
            co_return Done{};
        };
        auto runner = detail::capture<Value>(wrap(std::move(task)), &outcome, &loop);
        if (!outcome.finished) {
            loop.exec();
        }
    } else {
        auto runner = detail::capture<Value>(std::move(task), &outcome, &loop);
        if (!outcome.finished) {
            loop.exec();
        }
    }
    return outcome;
}

} // namespace orvane::testing
