#pragma once

#include <chrono>

namespace kestrovel {

using Micros = std::chrono::microseconds;
using Millis = std::chrono::milliseconds;

// Wall time: what timestamps carry (stored, sent, shown).
using WallTime = std::chrono::sys_time<Micros>;
// Monotonic time: what durations, ordering and staleness are measured on. Its epoch means nothing.
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, Micros>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    virtual MonoTime monotonic() const = 0;
};

// The production clock: the system's wall time and a steady clock.
class SystemClock final : public Clock {
public:
    WallTime now() const override;
    MonoTime monotonic() const override;
};

// Unix seconds are long long, the type of qint64, so callers holding a qint64 need no conversion and this header
// needs no Qt header.
WallTime fromUnixSeconds(long long seconds);
// Whole seconds of Unix time, cut towards the past (so 1.9 s before the epoch is -2).
long long toUnixSeconds(WallTime t);

} // namespace kestrovel
