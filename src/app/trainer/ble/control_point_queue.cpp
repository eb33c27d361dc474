/*
 * Passes one turn at a time among coroutines by means of a busy flag and a queue of waiters.
 * acquire() takes a free turn at once or waits in the queue, and releasing a turn hands it to the
 * first live waiter. Turns and waiting requests share ownership of the state, so it can outlast
 * the queue object.
 */
#include "trainer/ble/control_point_queue.h"

#include <vector>

namespace kestrovel {

ControlPointQueue::Turn& ControlPointQueue::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void ControlPointQueue::Turn::release()
{
    // Emptying m_state first makes a second release do nothing.
    if (const auto state = std::move(m_state))
        handOver(*state);
}

void ControlPointQueue::handOver(State& state)
{
    while (!state.waiting.empty()) {
        Waiter next = state.waiting.front();
        state.waiting.pop_front();
        // A waiter that timed out or was dropped is already done; the turn goes to the next one.
        if (!next.turn.isDone()) {
            next.turn.complete(true); // stays busy: the turn passes on
            return;
        }
    }
    state.busy = false;
}

QCoro::Task<ControlPointQueue::Turn> ControlPointQueue::acquire(Kind kind)
{
    // A local owner, because the queue may be destroyed while this coroutine is suspended.
    const auto state = m_state;
    if (!state->busy) {
        state->busy = true;
        co_return Turn(state);
    }
    // Waiting stops keep their place: with a setpoint and a stop queued, a new setpoint ends up
    // behind the stop.
    if (kind == Kind::Setpoint) {
        std::vector<Waiter> superseded;
        for (auto it = state->waiting.begin(); it != state->waiting.end();) {
            if (it->kind == Kind::Setpoint) {
                superseded.push_back(*it);
                it = state->waiting.erase(it);
            } else {
                ++it;
            }
        }
        // Resumed only after the queue is consistent again.
        for (auto& w : superseded)
            w.turn.complete(false);
    }
    Completion<bool> turn;
    state->waiting.push_back(Waiter{turn, kind});
    const std::optional<bool> granted = co_await turn.wait(m_scheduler, kMaxWait);
    if (granted.value_or(false))
        co_return Turn(state);
    co_return Turn();
}

void ControlPointQueue::dropWaiting()
{
    // The current holder is untouched, so busy stays set until it releases.
    std::deque<Waiter> dropped;
    dropped.swap(m_state->waiting);
    for (auto& w : dropped)
        w.turn.complete(false);
}

} // namespace kestrovel
