#pragma once

#include "core/clock.h"
#include "domain/grade.h"

namespace kestrovel {

// The one set of physical parameters every virtual rider uses.
struct RiderPhysics {
    static constexpr double kGravity = 9.80665; // m/s²

    double riderMassKg = 75.0;
    double bikeMassKg = 8.0;
    double cdA = 0.32; // m²
    double crr = 0.005;
    double airDensity = 1.225; // kg/m³
    double drivetrainEfficiency = 0.97;

    double totalMassKg() const { return riderMassKg + bikeMassKg; }

    bool operator==(const RiderPhysics&) const = default;
};

// Point mass of rider and bike: pedal force against gravity, rolling resistance and air drag, integrated in
// explicit steps. Speed in m/s, distance in metres. A plain value: cheap to copy, no allocation per step.
class VirtualRider {
public:
    explicit VirtualRider(RiderPhysics physics = RiderPhysics{});

    // One step of `dt` on `grade`. `draftFactor` is the share of air drag saved in a group, taken within 0..0.5. A
    // non-finite grade, power or draft counts as 0; a step of zero or less does nothing.
    void advance(Micros dt, Grade grade, double powerWatts, double draftFactor = 0.0);
    // Places the rider at `startMeters` rolling at 8 m/s.
    void reset(double startMeters);

    const RiderPhysics& physics() const { return m_physics; }
    double speed() const { return m_speed; }
    double distance() const { return m_distance; }

private:
    RiderPhysics m_physics;
    double m_speed = 0.0;
    double m_distance = 0.0;
};

} // namespace kestrovel
