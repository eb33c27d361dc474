#pragma once

#include "domain/course_route.h"
#include "domain/grade.h"

#include <vector>

namespace kestrovel {

// A climb of a route: its points from the foot (first) to the summit (last), at least 2, distances ascending, in
// route metres.
struct Climb {
    std::vector<RoutePoint> points;

    double footDistance() const { return points.front().distanceMeters; }
    double summitDistance() const { return points.back().distanceMeters; }
    double baseElevation() const { return points.front().elevationMeters; }
    double summitElevation() const { return points.back().elevationMeters; }
    double lengthMeters() const { return summitDistance() - footDistance(); }
    double elevationGain() const { return summitElevation() - baseElevation(); }
    // Flat for a climb of no length.
    Grade avgGrade() const;

    // Distances in route metres: the foot's elevation at or before the foot, the summit's at or beyond it.
    double elevationAt(double distance) const;
    double remainingAscent(double distance) const;
    double remainingDistance(double distance) const;

    bool operator==(const Climb&) const = default;
};

// Segments of at least 3 % make a climb; easier stretches inside it end it once they add up to more than 300 m or
// lose more than 25 m. Kept when at least 400 m long and 20 m high. In route order; none under 3 points.
std::vector<Climb> detectClimbs(const CourseRoute& route);

// The climb to show at `distance` (a total distance; reduced to the lap on a loop): from 150 m before its foot
// until its summit, the first in list order. Points into `climbs`, nullptr when none.
const Climb* activeClimb(const std::vector<Climb>& climbs, const CourseRoute& route, double distance);
const Climb* activeClimb(const std::vector<Climb>&& climbs, const CourseRoute& route, double distance) = delete;

} // namespace kestrovel
