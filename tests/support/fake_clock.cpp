/*
 * Adds one duration to both the wall and the monotonic clock.
 */
#include "fake_clock.h"

namespace kestrovel {

void FakeClock::advance(Micros d)
{
    m_wall += d;
    m_mono += d;
}

} // namespace kestrovel
