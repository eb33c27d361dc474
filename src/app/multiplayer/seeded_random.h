#pragma once

#include <cstdint>

namespace kestrovel {

// SplitMix64: a small generator whose draws depend on the seed alone, so the same seed gives the same values on
// every platform and standard library (the std:: distributions do not promise that).
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : m_state(seed) { }

    std::uint64_t nextUint64();
    // Uniform in [0, 1), from the top 53 bits of the next draw.
    double nextDouble();

private:
    std::uint64_t m_state;
};

} // namespace kestrovel
