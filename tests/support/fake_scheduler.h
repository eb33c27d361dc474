#pragma once

#include "core/scheduler.h"
#include "fake_clock.h"

#include <cstdint>
#include <vector>

namespace kestrovel {

// Timers on fake time. advance() moves the clock to each due timer in turn and fires it, earliest first and, at
// equal times, in the order they were scheduled. A timer scheduled or cancelled by a callback is honoured within
// the same advance. A periodic timer found overdue (the clock was moved without the scheduler, as in a stall)
// fires once and keeps its interval from then on.
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(FakeClock& clock) : m_clock(clock) { }

    void advance(Micros d);
    // Fires what is due now without moving the clock.
    void runDue() { advance(Micros{0}); }
    // Active timers.
    int pendingCount() const;
    // Time until the next active timer, if any.
    std::optional<Micros> nextDueIn() const;
    // Whether an active timer falls due exactly this long from now (such as a time-out just armed).
    bool hasTimerDueIn(Micros d) const;

protected:
    void schedule(const std::shared_ptr<detail::TimerEntry>& entry, Millis delay, bool periodic) override;

private:
    struct Pending {
        MonoTime due;
        std::uint64_t seq = 0;
        std::shared_ptr<detail::TimerEntry> entry;
        Millis interval{0};
        bool periodic = false;
    };

    void dropInactive();

    FakeClock& m_clock;
    std::vector<Pending> m_pending;
    std::uint64_t m_nextSeq = 0;
};

} // namespace kestrovel
