/*
 * Keeps timers in an unsorted list and lets advance() pick the earliest on every pass, so changes
 * made by callbacks count at once. The clock is moved to a timer's due time before its callback
 * runs, and to the target at the end.
 */
#include "fake_scheduler.h"

#include <algorithm>

namespace kestrovel {

void FakeScheduler::schedule(const std::shared_ptr<detail::TimerEntry>& entry, Millis delay, bool periodic)
{
    m_pending.push_back(Pending{m_clock.monotonic() + delay, m_nextSeq++, entry, delay, periodic});
}

void FakeScheduler::dropInactive()
{
    std::erase_if(m_pending, [](const Pending& p) { return !p.entry->active; });
}

void FakeScheduler::advance(Micros d)
{
    // A negative step counts as zero, so it only fires what is due.
    const MonoTime target = m_clock.monotonic() + std::max(d, Micros{0});
    for (;;) {
        dropInactive();
        const auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == m_pending.end() || next->due > target)
            break;
        // Copied out because erasing, and callbacks that schedule, change the vector.
        Pending fired = *next;
        m_pending.erase(next);
        if (fired.due > m_clock.monotonic())
            m_clock.advance(fired.due - m_clock.monotonic());
        // Queued again before firing, so an entry its callback deactivates is dropped on the next
        // pass. A 1 s timer due at 1 s but found at 5 s is next due at 6 s.
        if (fired.periodic) {
            // No catch-up: the next tick counts from now, not from the missed due time.
            m_pending.push_back(
                Pending{m_clock.monotonic() + fired.interval, m_nextSeq++, fired.entry, fired.interval, true});
        }
        fire(fired.entry, fired.periodic);
    }
    if (target > m_clock.monotonic())
        m_clock.advance(target - m_clock.monotonic());
}

int FakeScheduler::pendingCount() const
{
    return int(std::count_if(m_pending.begin(), m_pending.end(), [](const Pending& p) { return p.entry->active; }));
}

std::optional<Micros> FakeScheduler::nextDueIn() const
{
    std::optional<Micros> best;
    for (const auto& p : m_pending) {
        if (!p.entry->active)
            continue;
        const Micros in = std::max(p.due - m_clock.monotonic(), Micros{0});
        if (!best || in < *best)
            best = in;
    }
    return best;
}

bool FakeScheduler::hasTimerDueIn(Micros d) const
{
    const MonoTime due = m_clock.monotonic() + d;
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [&](const Pending& p) { return p.entry->active && p.due == due; });
}

} // namespace kestrovel
