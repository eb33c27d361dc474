/*
 * Cuts a route's elevation profile into climbs and answers questions about a position on one.
 * detectClimbs walks the points by segment grade and copies each accepted stretch into its own
 * Climb, so the Climb methods interpolate over that copy and need no route. activeClimb then
 * matches a rider's distance, reduced to the current lap by the route, against the detected list.
 */
#include "domain/climb.h"

#include <algorithm>

namespace kestrovel {

namespace {

constexpr Grade kSteepGrade = Grade::fromPercent(3);
constexpr double kMaxEasyRunMeters = 300.0;
constexpr double kMaxHeightLostMeters = 25.0;
constexpr double kMinLengthMeters = 400.0;
constexpr double kMinGainMeters = 20.0;
constexpr double kLeadInMeters = 150.0;

double span(const std::vector<RoutePoint>& p, size_t j)
{
    return p[j + 1].distanceMeters - p[j].distanceMeters;
}

// A segment of no length counts as flat, so repeated distances neither divide by zero nor start a
// climb.
Grade segmentGrade(const std::vector<RoutePoint>& p, size_t j)
{
    const double s = span(p, j);
    return s > 0.0 ? Grade::fromFraction((p[j + 1].elevationMeters - p[j].elevationMeters) / s) : Grade{};
}

} // namespace

Grade Climb::avgGrade() const
{
    const double length = lengthMeters();
    return length > 0.0 ? Grade::fromFraction(elevationGain() / length) : Grade{};
}

double Climb::elevationAt(double distance) const
{
    // Written as a negation so that a NaN distance also reads as the foot.
    if (!(distance > footDistance()))
        return baseElevation();
    if (distance >= summitDistance())
        return summitElevation();
    for (size_t j = 0; j + 1 < points.size(); ++j) {
        const RoutePoint& a = points[j];
        const RoutePoint& b = points[j + 1];
        if (distance >= a.distanceMeters && distance <= b.distanceMeters) {
            const double s = b.distanceMeters - a.distanceMeters;
            if (!(s > 0.0))
                return a.elevationMeters;
            return a.elevationMeters + (b.elevationMeters - a.elevationMeters) * (distance - a.distanceMeters) / s;
        }
    }
    return summitElevation();
}

double Climb::remainingAscent(double distance) const
{
    // Net height still missing, not the sum of the rises ahead: a dip inside the climb raises it
    // again, and a point higher than the summit gives 0.
    return std::max(0.0, summitElevation() - elevationAt(distance));
}

double Climb::remainingDistance(double distance) const
{
    return std::max(0.0, summitDistance() - distance);
}

std::vector<Climb> detectClimbs(const CourseRoute& route)
{
    const std::vector<RoutePoint>& p = route.points;
    const size_t n = p.size();
    std::vector<Climb> climbs;
    if (n < 3)
        return climbs;

    size_t i = 0;
    while (i < n - 1) {
        if (!(segmentGrade(p, i) >= kSteepGrade)) {
            ++i;
            continue;
        }
        // The end of the last steep segment seen so far; easy ground after it stays out of the
        // climb.
        size_t summit = i + 1;
        double easyRun = 0.0;
        double heightLost = 0.0;
        for (size_t j = i; j < n - 1; ++j) {
            const Grade g = segmentGrade(p, j);
            if (g >= kSteepGrade) {
                summit = j + 1;
                // Both allowances restart at each steep segment. With 100 m segments, three easy
                // ones in a row are tolerated and a fourth ends the climb.
                easyRun = 0.0;
                heightLost = 0.0;
                continue;
            }
            // Only descents cost height: -2 % over 100 m adds 2 m, while a rise of 1 % adds to the
            // easy run alone.
            if (g < Grade{})
                heightLost += -g.fraction() * span(p, j);
            easyRun += span(p, j);
            if (easyRun > kMaxEasyRunMeters || heightLost > kMaxHeightLostMeters)
                break;
        }
        if (p[summit].distanceMeters - p[i].distanceMeters >= kMinLengthMeters
            && p[summit].elevationMeters - p[i].elevationMeters >= kMinGainMeters) {
            climbs.push_back(
                Climb{std::vector<RoutePoint>(p.begin() + std::ptrdiff_t(i), p.begin() + std::ptrdiff_t(summit) + 1)});
        }
        // Resumes at the summit even when the stretch was too small to keep. It is at least i + 1,
        // so the scan advances, and neighbouring climbs share at most that one point.
        i = summit;
    }
    return climbs;
}

const Climb* activeClimb(const std::vector<Climb>& climbs, const CourseRoute& route, double distance)
{
    if (climbs.empty())
        return nullptr;
    const double x = route.lapDistance(distance);
    for (const Climb& climb : climbs) {
        // With a foot at 1000 m the climb shows from 850 m. If that lead-in overlaps the previous
        // climb, the earlier one stays until its summit.
        if (climb.footDistance() - kLeadInMeters <= x && x < climb.summitDistance())
            return &climb;
    }
    return nullptr;
}

} // namespace kestrovel
