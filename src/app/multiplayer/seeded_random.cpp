/*
 * Each draw steps the state by a fixed amount and scrambles a copy, so the scrambling never feeds
 * back into the state.
 */
#include "multiplayer/seeded_random.h"

namespace kestrovel {

std::uint64_t SeededRandom::nextUint64()
{
    m_state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double SeededRandom::nextDouble()
{
    // The largest result is 1 - 2^-53, which a double holds exactly, so rounding never yields 1.0.
    return double(nextUint64() >> 11) * 0x1.0p-53;
}

} // namespace kestrovel
