#pragma once

#include "core/completion.h"
#include "core/scheduler.h"

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>

namespace kestrovel {

// One control-point procedure at a time: a command and its response are never overlapped by another, so a late
// answer cannot complete a newer command. Only the newest setpoint matters, so a setpoint still waiting for its
// turn gives it up to a newer one; a stop always waits for its turn.
class ControlPointQueue {
    struct State;

public:
    enum class Kind { Setpoint, Stop };

    // Holds the control point until it is destroyed; an empty turn holds nothing.
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        explicit operator bool() const { return bool(m_state); }
        void release();

    private:
        std::shared_ptr<State> m_state;
    };

    // The longest a request waits for its turn before it gives up.
    static constexpr Millis kMaxWait{60'000};

    explicit ControlPointQueue(Scheduler& scheduler) : m_scheduler(scheduler) { }

    // An empty turn when the request gave its place up: a newer setpoint came, the queue was cleared, or the
    // wait passed kMaxWait.
    QCoro::Task<Turn> acquire(Kind kind);
    // Every waiting request gives its place up (the link is being closed or the trainer disposed).
    void dropWaiting();
    bool isBusy() const { return m_state->busy; }

private:
    struct Waiter {
        Completion<bool> turn;
        Kind kind;
    };
    struct State {
        bool busy = false;
        std::deque<Waiter> waiting;
    };

    static void handOver(State& state);

    Scheduler& m_scheduler;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kestrovel
