#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace kestrovel::test {

// Collects the outcome of a task that tests drive with fake time, without any event loop:
//   auto r = track(obj.work());  scheduler.advance(3s);  ASSERT_TRUE(r.done());  r.value();
template <typename T>
class TaskResult {
public:
    struct State {
        bool done = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };

    bool done() const { return m_state->done; }
    bool failed() const { return bool(m_state->error); }
    // The value, or the task's exception rethrown; throws std::logic_error while not done.
    auto value() const
    {
        if (!m_state->done)
            throw std::logic_error("task has not finished");
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }
    // The message of the exception the task ended with, or an empty text.
    std::string errorMessage() const
    {
        if (!m_state->error)
            return {};
        try {
            std::rethrow_exception(m_state->error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown exception";
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

namespace detail {
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<typename TaskResult<T>::State> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
} // namespace detail

template <typename T>
TaskResult<T> track(QCoro::Task<T>&& task)
{
    TaskResult<T> result;
    detail::collect<T>(std::move(task), result.m_state);
    return result;
}

} // namespace kestrovel::test
