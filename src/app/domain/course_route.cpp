/*
 * Reads elevation and grade from a route's distance profile and builds a synthetic demo circuit.
 * Both lookups first reduce the distance with lapDistance, then find the segment by binary search
 * in segmentIndex, then work from its two end points. The search relies on points in ascending
 * distance.
 */
#include "domain/course_route.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrovel {

namespace {

// Index i of the segment from point i to i + 1 that holds `distance`: the last point at or before it (the later
// of equal distances), kept within the first and last segments. Needs at least 2 points.
size_t segmentIndex(const std::vector<RoutePoint>& points, double distance)
{
    const size_t n = points.size();
    // A distance that is not a number reads as the start.
    if (!(distance > points.front().distanceMeters))
        return 0;
    // Keeps i + 1 a valid index for callers: the last point has no segment of its own.
    if (distance >= points.back().distanceMeters)
        return n - 2;
    size_t low = 0;
    size_t high = n - 2;
    while (low < high) {
        // Rounds up because the else branch keeps middle. With low 4 and high 5, rounding down
        // would give 4 again and never finish.
        const size_t middle = (low + high + 1) / 2;
        if (distance < points[middle].distanceMeters)
            high = middle - 1;
        else
            low = middle;
    }
    return low;
}

} // namespace

double CourseRoute::totalDistanceMeters() const
{
    return points.empty() ? 0.0 : points.back().distanceMeters;
}

double CourseRoute::maxElevationMeters() const
{
    // Compares points by elevation through the projection, then reads the elevation of the point
    // found.
    return points.empty() ? 0.0 : std::ranges::max_element(points, {}, &RoutePoint::elevationMeters)->elevationMeters;
}

double CourseRoute::minElevationMeters() const
{
    return points.empty() ? 0.0 : std::ranges::min_element(points, {}, &RoutePoint::elevationMeters)->elevationMeters;
}

double CourseRoute::lapDistance(double distance) const
{
    const double total = totalDistanceMeters();
    if (!loop || !(total > 0.0))
        return distance;
    // fmod keeps the sign of the distance: on a 50000 m loop, 120000 gives 20000, while -1000
    // stays -1000 and becomes 49000 below.
    double lap = std::fmod(distance, total);
    if (lap < 0.0)
        lap += total;
    // A tiny negative remainder plus the total can round up to the total itself.
    return lap >= total ? 0.0 : lap;
}

double CourseRoute::elevationAt(double distance) const
{
    if (points.empty())
        return 0.0;
    if (points.size() == 1)
        return points.front().elevationMeters;
    const double x = lapDistance(distance);
    const size_t i = segmentIndex(points, x);
    const RoutePoint& a = points[i];
    const RoutePoint& b = points[i + 1];
    const double span = b.distanceMeters - a.distanceMeters;
    // Two points at the same distance have nothing to interpolate between, and dividing by the
    // span would fail.
    if (!(span > 0.0))
        return a.elevationMeters;
    // On an open route x can lie outside the profile, and the clamp then holds the end elevation.
    // NaN would pass through the clamp, so it is mapped to the start of the segment, matching
    // segmentIndex.
    const double t = std::isnan(x) ? 0.0 : std::clamp((x - a.distanceMeters) / span, 0.0, 1.0);
    return a.elevationMeters + (b.elevationMeters - a.elevationMeters) * t;
}

Grade CourseRoute::gradeAt(double distance) const
{
    if (points.size() < 2)
        return Grade{};
    const size_t i = segmentIndex(points, lapDistance(distance));
    const RoutePoint& a = points[i];
    const RoutePoint& b = points[i + 1];
    const double span = b.distanceMeters - a.distanceMeters;
    return span > 0.0 ? Grade::fromFraction((b.elevationMeters - a.elevationMeters) / span) : Grade{};
}

double totalAscentMeters(const CourseRoute& route)
{
    double ascent = 0.0;
    // Elevations 100, 104, 102, 105 give 4 + 3 = 7. Starting at 1 also keeps an empty route from
    // underflowing a size - 1.
    for (size_t i = 1; i < route.points.size(); ++i)
        ascent += std::max(0.0, route.points[i].elevationMeters - route.points[i - 1].elevationMeters);
    return ascent;
}

CourseRoute buildDemoCircuit()
{
    struct Knot {
        double km;
        double elevation;
    };
    // Corner points of the profile, in ascending km; rawAt draws straight lines between them. The
    // last km sets the length of the circuit.
    static constexpr std::array<Knot, 23> kKnots{{
        {0.0, 100.0},  {0.5, 104.0},  {1.6, 190.0},  {2.4, 150.0},  {3.0, 122.0},  {5.0, 92.0},
        {8.0, 250.0},  {10.0, 232.0}, {12.0, 130.0}, {14.0, 180.0}, {16.0, 118.0}, {20.0, 432.0},
        {22.0, 420.0}, {27.0, 150.0}, {29.0, 205.0}, {31.0, 150.0}, {34.0, 362.0}, {36.0, 350.0},
        {41.0, 120.0}, {44.0, 212.0}, {46.0, 148.0}, {48.0, 178.0}, {50.0, 100.0},
    }};
    constexpr int kStepMeters = 100;
    // Points averaged on each side, so an inner point is the mean of 7 samples spanning 600 m.
    constexpr int kHalfWindow = 3;

    // At km 0.3, between 100 m at km 0 and 104 m at km 0.5, t is 0.6 and the result is 102.4. A km
    // exactly on a knot matches the segment ending there and gives the knot's own elevation.
    const auto rawAt = [](double km) {
        for (size_t k = 0; k + 1 < kKnots.size(); ++k) {
            const Knot& a = kKnots[k];
            const Knot& b = kKnots[k + 1];
            if (km >= a.km && km <= b.km) {
                const double t = b.km > a.km ? (km - a.km) / (b.km - a.km) : 0.0;
                return a.elevation + (b.elevation - a.elevation) * t;
            }
        }
        return kKnots.back().elevation;
    };

    const int count = int(std::lround(kKnots.back().km * 1000.0)) / kStepMeters + 1; // 501
    // Kept apart from the route's points so that smoothing reads only unsmoothed samples.
    std::vector<double> raw(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        raw[size_t(i)] = rawAt(double(i * kStepMeters) / 1000.0);

    CourseRoute route{.name = QStringLiteral("Circuito de prueba · 50 km"), .loop = true};
    route.points.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The window stops at the ends rather than wrapping, so the first and last points differ slightly.
        const int from = std::max(0, i - kHalfWindow);
        const int to = std::min(count - 1, i + kHalfWindow);
        double sum = 0.0;
        for (int k = from; k <= to; ++k)
            sum += raw[size_t(k)];
        // Divides by the actual window size, which shrinks to 4 at the ends: the first point is
        // (100 + 100.8 + 101.6 + 102.4) / 4 = 101.2.
        route.points.push_back(RoutePoint{double(i * kStepMeters), sum / double(to - from + 1)});
    }
    return route;
}

} // namespace kestrovel
