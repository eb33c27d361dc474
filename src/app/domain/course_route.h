#pragma once

#include "domain/grade.h"

#include <QString>

#include <vector>

namespace kestrovel {

struct RoutePoint {
    double distanceMeters = 0.0; // cumulative from the start of the route
    double elevationMeters = 0.0;

    bool operator==(const RoutePoint&) const = default;
};

// A named elevation profile by distance, optionally a circuit ridden lap after lap. Producers keep the points in
// ascending distance (equal distances allowed); the route does not check it. Nothing is cached: every figure is
// computed when asked.
struct CourseRoute {
    QString name;
    std::vector<RoutePoint> points;
    bool loop = false;

    // Distance of the last point (also the lap length of a loop); 0 without points.
    double totalDistanceMeters() const;
    // 0 without points.
    double maxElevationMeters() const;
    double minElevationMeters() const;
    // On a loop with a positive length, the distance within the current lap, in [0, total); otherwise the
    // distance unchanged (no clamping).
    double lapDistance(double distance) const;

    // At a distance from the start, laps included. Interpolated linearly inside the profile; the first and last
    // elevations hold before and beyond it, never extrapolated.
    double elevationAt(double distance) const;
    // Constant over each segment; the first and last segments' grades hold before and beyond the profile. Flat
    // with fewer than 2 points and on a segment of no length.
    Grade gradeAt(double distance) const;

    bool operator==(const CourseRoute&) const = default;
};

// The sum of every rise between consecutive points, in metres; descents count nothing. 0 with fewer than 2 points.
double totalAscentMeters(const CourseRoute& route);

// The built-in 50 km test circuit: 501 smoothed points 100 m apart, a loop. A new value on every call.
CourseRoute buildDemoCircuit();

} // namespace kestrovel
