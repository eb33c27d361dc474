#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

namespace kestrovel {

// Lets coroutines take turns on the UI thread, first come first served:
//   auto turn = co_await mutex.lock();   // released when `turn` is destroyed
// lock() queues the caller at the moment it is called, so turns follow call order. The next waiter is resumed
// synchronously when the previous turn ends. A mutex destroyed while coroutines wait abandons them; a turn that
// outlives its mutex is harmless.
class AsyncMutex {
    struct State {
        bool held = false;
        std::deque<std::coroutine_handle<>> waiters;

        void release()
        {
            if (waiters.empty()) {
                held = false;
                return;
            }
            // The turn passes straight to the next waiter; `held` stays true.
            const auto next = waiters.front();
            waiters.pop_front();
            next.resume();
        }
    };

public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        Turn(Turn&& other) noexcept : m_state(std::move(other.m_state)) { }
        Turn& operator=(Turn&& other) noexcept
        {
            if (this != &other) {
                release();
                m_state = std::move(other.m_state);
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        void release()
        {
            if (auto state = std::exchange(m_state, nullptr))
                state->release();
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state))
        {
            // Take the turn or queue now, so the order is the order of the lock() calls.
            if (!m_state->held) {
                m_state->held = true;
                m_ready = true;
            }
        }
        bool await_ready() const noexcept { return m_ready; }
        void await_suspend(std::coroutine_handle<> waiting) { m_state->waiters.push_back(waiting); }
        Turn await_resume() { return Turn(m_state); }

    private:
        std::shared_ptr<State> m_state;
        bool m_ready = false;
    };

    [[nodiscard]] Awaiter lock() { return Awaiter(m_state); }
    bool isLocked() const { return m_state->held; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kestrovel
