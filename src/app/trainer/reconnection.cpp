#include "trainer/reconnection.h"

#include <algorithm>

namespace kestrovel {

Millis reconnectDelay(int attempts)
{
    if (attempts < 0)
        attempts = 0;
    return attempts <= 3 ? Millis{1000 << attempts} : Millis{10'000};
}

void ReconnectSchedule::schedule(std::function<void()> attempt)
{
    if (!m_enabled)
        return;
    m_timer.cancel();
    const Millis delay = reconnectDelay(m_attempts);
    // Past 3 the delay no longer grows; the cap only keeps the count from ever overflowing.
    m_attempts = std::min(m_attempts + 1, 1000);
    m_timer = m_scheduler.singleShot(delay, std::move(attempt));
}

} // namespace kestrovel
