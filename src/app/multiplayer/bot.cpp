/*
 * Turns a seed and a base power into a ride: the constructor fixes the swing's phase and rate, and
 * each step feeds the resulting power to the bot's own physics.
 */
#include "multiplayer/bot.h"

#include "domain/course_route.h"
#include "multiplayer/seeded_random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovel {

Bot::Bot(Setup setup) :
    m_name(std::move(setup.name)),
    m_baseWatts(setup.baseWatts),
    m_amplitudeWatts(setup.amplitudeWatts)
{
    m_rider.reset(setup.startMeters);
    SeededRandom random(setup.seed);
    // The phase takes the first draw and the rate the second; swapping them would change every
    // seed's ride.
    m_phase = random.nextDouble() * 2.0 * std::numbers::pi;
    // 0.1 to 0.2 rad/s: one swing every 31 to 63 s.
    m_freq = random.nextDouble() * 0.1 + 0.1;
}

double Bot::power() const
{
    return std::clamp(m_baseWatts + m_amplitudeWatts * std::sin(m_secondsRidden * m_freq + m_phase), kMinWatts,
                      kMaxWatts);
}

void Bot::advance(const CourseRoute& route, Micros step)
{
    // The clock moves first because power() reads it: the step is ridden at the power of its end.
    m_secondsRidden += double(step.count()) / 1'000'000.0;
    m_rider.advance(step, route.gradeAt(m_rider.distance()), power());
}

} // namespace kestrovel
