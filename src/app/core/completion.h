#pragma once

#include "core/scheduler.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace kestrovel {

// A one-time slot that a coroutine waits on with a time-out: `auto v = co_await slot.wait(scheduler, 3s);`
// yields the completed value, or nothing when the time-out passed or the slot was abandoned first.
// `co_await slot.wait()` waits without a time-out: whoever owns the slot must complete or abandon it.
// The waiter is resumed synchronously inside complete(). Copies share one slot.
template <typename T>
class Completion {
    struct State {
        std::optional<T> value;
        bool done = false;
        std::coroutine_handle<> waiter;
        TimerHandle timeout;

        void finish(std::optional<T> v)
        {
            if (done)
                return;
            done = true;
            value = std::move(v);
            timeout.cancel();
            if (auto w = std::exchange(waiter, {}))
                w.resume();
        }
    };

public:
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, Scheduler* scheduler, Millis limit) :
            m_state(std::move(state)),
            m_scheduler(scheduler),
            m_limit(limit)
        { }
        bool await_ready() const noexcept { return m_state->done; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            m_state->waiter = waiting;
            if (!m_scheduler)
                return;
            std::weak_ptr<State> weak = m_state;
            m_state->timeout = m_scheduler->singleShot(m_limit, [weak] {
                if (auto s = weak.lock())
                    s->finish(std::nullopt);
            });
        }
        std::optional<T> await_resume() { return m_state->value; }

    private:
        std::shared_ptr<State> m_state;
        Scheduler* m_scheduler;
        Millis m_limit;
    };

    Completion() : m_state(std::make_shared<State>()) { }

    void complete(T value) { m_state->finish(std::move(value)); }
    void abandon() { m_state->finish(std::nullopt); }
    bool isDone() const { return m_state->done; }
    bool isWaiting() const { return bool(m_state->waiter); }

    [[nodiscard]] Awaiter wait(Scheduler& scheduler, Millis limit) const { return Awaiter(m_state, &scheduler, limit); }
    [[nodiscard]] Awaiter wait() const { return Awaiter(m_state, nullptr, Millis{0}); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace kestrovel
