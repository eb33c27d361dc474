#pragma once

#include "core/scheduler.h"

#include <functional>

namespace kestrovel {

// Who started a connection. A failed connection that the rider started leaves nothing behind; an automatic one
// (a reconnection after a link loss) keeps trying on its own.
enum class ConnectOrigin { User, Automatic };

// Delay before the next automatic reconnection after `attempts` earlier ones: 1, 2, 4, 8, then every 10 s.
Millis reconnectDelay(int attempts);

// The automatic reconnection of one BleLink, with its back-off.
class ReconnectSchedule {
public:
    explicit ReconnectSchedule(Scheduler& scheduler) : m_scheduler(scheduler) { }

    // A connection begins: reconnect after later losses; an attempt still pending is moot.
    void enable()
    {
        m_enabled = true;
        m_timer.cancel();
    }
    // Closed on purpose, or a failed connection the rider started: no more attempts.
    void disable()
    {
        m_enabled = false;
        m_timer.cancel();
    }
    bool isEnabled() const { return m_enabled; }

    // While enabled, replaces any pending attempt with `attempt`, due after the back-off delay, and counts it.
    void schedule(std::function<void()> attempt);
    // After a successful connection the back-off starts again from 1 s.
    void reset() { m_attempts = 0; }

    int attempts() const { return m_attempts; }
    bool isPending() const { return m_timer.isActive(); }

private:
    Scheduler& m_scheduler;
    TimerHandle m_timer;
    bool m_enabled = false;
    int m_attempts = 0;
};

} // namespace kestrovel
