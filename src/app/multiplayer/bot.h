#pragma once

#include "core/clock.h"
#include "physics/virtual_rider.h"

#include <QString>

#include <cstdint>

namespace kestrovel {

struct CourseRoute;

// A simulated rider: its own physics, pushing a power that swings slowly around a base value.
class Bot {
public:
    static constexpr double kMinWatts = 60.0;
    static constexpr double kMaxWatts = 550.0;

    struct Setup {
        QString name;
        std::uint64_t seed = 0;
        double amplitudeWatts = 0.0;
        double baseWatts = 0.0;
        double startMeters = 0.0;
    };

    // Placed at its start distance, rolling at 8 m/s; its phase and swing rate are drawn from its seed.
    explicit Bot(Setup setup);

    const QString& name() const { return m_name; }
    double baseWatts() const { return m_baseWatts; }
    double amplitudeWatts() const { return m_amplitudeWatts; }
    double secondsRidden() const { return m_secondsRidden; }
    double phase() const { return m_phase; }
    double frequency() const { return m_freq; }
    const VirtualRider& rider() const { return m_rider; }
    double distanceMeters() const { return m_rider.distance(); }

    // The swing at the time ridden so far, held within 60..550 W.
    double power() const;
    // Time passes by `step`, then the bot rides it at the new power on the route's grade under it. Bots never
    // draft. `step` must be positive.
    void advance(const CourseRoute& route, Micros step);

private:
    QString m_name;
    double m_baseWatts;
    double m_amplitudeWatts;
    VirtualRider m_rider;
    double m_secondsRidden = 0.0;
    double m_phase = 0.0; // radians
    double m_freq = 0.0;  // radians per second
};

} // namespace kestrovel
