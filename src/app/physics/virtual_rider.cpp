/*
 * Steps a rider's speed and distance: the forces at the old speed give the new speed, and that new
 * speed, not the old one, moves the distance.
 */
#include "physics/virtual_rider.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

VirtualRider::VirtualRider(RiderPhysics physics) : m_physics(physics) { }

void VirtualRider::advance(Micros dt, Grade grade, double powerWatts, double draftFactor)
{
    const double t = double(dt.count()) / 1'000'000.0;
    if (!(t > 0.0))
        return;
    // The fraction is the slope's tangent: 0.1 gives an angle of about 5.7 degrees.
    const double theta = std::atan(finiteOr(grade.fraction(), 0.0));
    const double draft = std::clamp(finiteOr(draftFactor, 0.0), 0.0, 0.5);
    const double power = finiteOr(powerWatts, 0.0);

    const double mass = m_physics.totalMassKg();
    const double weight = mass * RiderPhysics::kGravity;
    const double dragPerV2 = 0.5 * m_physics.airDensity * m_physics.cdA;

    // At rest, 200 W gives a drive of 200 * 0.97 / 0.5 = 388 N.
    const double v = m_speed;
    // The floor only guards the division, so a rider at rest can start.
    const double drive = power * m_physics.drivetrainEfficiency / std::max(v, 0.5);
    const double force = drive - weight * std::sin(theta) - m_physics.crr * weight * std::cos(theta)
                       - dragPerV2 * v * v * (1.0 - draft);
    double next = v + force / mass * t;
    // On a climb too steep for the power the rider stops instead of rolling backwards. The negated
    // test also turns a NaN speed into 0, which would otherwise spoil the distance for good.
    if (!(next >= 0.0))
        next = 0.0;
    m_speed = next;
    m_distance += m_speed * t;
}

void VirtualRider::reset(double startMeters)
{
    m_distance = startMeters;
    m_speed = 8.0;
}

} // namespace kestrovel
