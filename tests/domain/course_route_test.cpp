/*
 * Checks how a course profile answers for elevation, grade, lap distance and total ascent. Small
 * hand-made routes fix the rules at the ends, at repeated distances and for non-finite input. The
 * scan functions are a slow second reading of the same rules, and random profiles compare the
 * route's own lookups with them. The demo circuit covers wrapping on a loop, and its generated
 * points are checked as well.
 */
#include "domain/course_route.h"
#include "multiplayer/seeded_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;

namespace {

CourseRoute routeOf(std::vector<RoutePoint> points, bool loop = false)
{
    return CourseRoute{.name = QStringLiteral("r"), .points = std::move(points), .loop = loop};
}

// The obvious reading of the profile, one point after another: the first segment at or before the first point,
// else the last point at or before x (the later of equal distances), kept within the last segment.
size_t scanSegment(const std::vector<RoutePoint>& p, double x)
{
    // Needs at least two points. The index returned is then at most size - 2, so callers can read
    // the point after it without a check.
    size_t i = 0;
    if (x <= p.front().distanceMeters)
        return 0;
    // The scan does not stop at the first match: a later point at the same distance overwrites i,
    // which makes the later of equal distances win.
    for (size_t k = 0; k + 1 < p.size(); ++k) {
        if (p[k].distanceMeters <= x)
            i = k;
    }
    return i;
}

double scanElevation(const std::vector<RoutePoint>& p, double x)
{
    const size_t i = scanSegment(p, x);
    // The length is zero when the profile ends in a repeated distance, because the index cannot
    // move past the last segment. The elevation is then that of the second-to-last point, and no
    // division takes place.
    const double span = p[i + 1].distanceMeters - p[i].distanceMeters;
    if (span <= 0.0)
        return p[i].elevationMeters;
    // Before the first point the fraction is negative and past the last one it exceeds 1; the
    // clamp turns these into the elevations at the two ends.
    const double t = std::clamp((x - p[i].distanceMeters) / span, 0.0, 1.0);
    return p[i].elevationMeters + (p[i + 1].elevationMeters - p[i].elevationMeters) * t;
}

double scanGrade(const std::vector<RoutePoint>& p, double x)
{
    const size_t i = scanSegment(p, x);
    const double span = p[i + 1].distanceMeters - p[i].distanceMeters;
    // No clamp is needed as in scanElevation: the grade is constant along a segment, so positions
    // outside the profile take that of the first or last one.
    return span > 0.0 ? (p[i + 1].elevationMeters - p[i].elevationMeters) / span : 0.0;
}

TEST(CourseRouteTest, EmptyAndSinglePointRoutes)
{
    const CourseRoute empty = routeOf({});
    EXPECT_EQ(empty.totalDistanceMeters(), 0.0);
    EXPECT_EQ(empty.maxElevationMeters(), 0.0);
    EXPECT_EQ(empty.minElevationMeters(), 0.0);
    EXPECT_EQ(empty.elevationAt(100.0), 0.0);
    EXPECT_EQ(empty.gradeAt(100.0), Grade{});

    // Made a loop on purpose: wrapping by the 250 m lap must not change the answer when there is
    // only one point.
    const CourseRoute one = routeOf({{250.0, 42.0}}, true);
    EXPECT_EQ(one.totalDistanceMeters(), 250.0) << "the last point's distance, not last minus first";
    for (double x : {-10.0, 0.0, 250.0, 1e6}) {
        EXPECT_EQ(one.elevationAt(x), 42.0);
        EXPECT_EQ(one.gradeAt(x), Grade{});
    }
}

TEST(CourseRouteTest, InterpolatesInsideAndHoldsTheEndsOutside)
{
    const CourseRoute r = routeOf({{0, 100}, {100, 110}, {300, 90}});
    struct Case {
        double at;
        double elevation;
        double grade;
    };
    // At a point the grade is that of the segment ahead, so 100 m already reads -0.10. At 200 m
    // the elevation is 110 - 20 / 2 = 100.
    const Case cases[] = {
        {-50.0, 100.0, 0.10}, // before the start: first elevation, first grade
        {0.0, 100.0, 0.10},   {50.0, 105.0, 0.10},  {100.0, 110.0, -0.10}, {200.0, 100.0, -0.10},
        {300.0, 90.0, -0.10}, {450.0, 90.0, -0.10}, // beyond the end, not a loop: last elevation, last grade
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(r.elevationAt(c.at), c.elevation) << c.at;
        EXPECT_DOUBLE_EQ(r.gradeAt(c.at).fraction(), c.grade) << c.at;
    }
    EXPECT_EQ(r.maxElevationMeters(), 110.0);
    EXPECT_EQ(r.minElevationMeters(), 90.0);
}

TEST(CourseRouteTest, EqualDistancesUseTheLaterPoint)
{
    const CourseRoute inside = routeOf({{0, 0}, {100, 10}, {100, 50}, {200, 60}});
    EXPECT_DOUBLE_EQ(inside.elevationAt(100.0), 50.0);
    // From the later point at 50 m the route rises to 60 m over 100 m, which gives 0.10. The 40 m
    // step itself has no length and adds nothing to the grade.
    EXPECT_DOUBLE_EQ(inside.gradeAt(100.0).fraction(), 0.10) << "the grade of the segment after the later point";
    EXPECT_DOUBLE_EQ(inside.gradeAt(99.0).fraction(), 0.10);
    EXPECT_DOUBLE_EQ(inside.elevationAt(99.0), 9.9);

    // At the very start the first point answers, as for any distance before it.
    const CourseRoute atStart = routeOf({{0, 5}, {0, 20}, {100, 30}});
    // Halfway along, the second point counts: 20 + (30 - 20) / 2 = 25. The first point's 5 m
    // answers only at the start and before it.
    EXPECT_DOUBLE_EQ(atStart.elevationAt(0.0), 5.0);
    EXPECT_DOUBLE_EQ(atStart.elevationAt(50.0), 25.0);

    // The last segment runs from 100 to 100 m and has no length, so its first point answers with
    // 10 m and grade 0. The final 30 m is never returned as an elevation.
    const CourseRoute atEnd = routeOf({{0, 0}, {100, 10}, {100, 30}});
    for (double x : {100.0, 150.0}) {
        EXPECT_DOUBLE_EQ(atEnd.elevationAt(x), 10.0) << "the second-to-last point's elevation";
        EXPECT_DOUBLE_EQ(atEnd.gradeAt(x).fraction(), 0.0);
    }
}

TEST(CourseRouteTest, BisectionAgreesWithALinearScanOnRandomProfilesWithRepeats)
{
    // The fixed seed makes the same 200 profiles on each run, so a failure can be repeated from
    // the round and distance it prints.
    SeededRandom random(20240101);
    for (int round = 0; round < 200; ++round) {
        // Gives 2 to 41 points; the scan functions cannot work with fewer than two.
        const int n = 2 + int(random.nextUint64() % 40);
        std::vector<RoutePoint> points;
        double d = random.nextDouble() < 0.2 ? 0.0 : random.nextDouble() * 50.0;
        for (int i = 0; i < n; ++i) {
            points.push_back(RoutePoint{d, random.nextDouble() * 200.0 - 50.0});
            // One segment in three has no length; repeats of three or more happen too.
            if (random.nextDouble() > 0.33)
                d += std::floor(random.nextDouble() * 40.0);
        }
        // routeOf takes its own copy, so points stays intact for the scan functions.
        const CourseRoute r = routeOf(points);
        const double end = points.back().distanceMeters;
        // Every third query lands exactly on a point, where the choice between equal distances
        // matters and a random real number would hardly ever fall.
        for (int q = 0; q < 60; ++q) {
            // Exact point distances, points in between and both sides of the profile.
            const double x = q % 3 == 0 ? points[random.nextUint64() % points.size()].distanceMeters
                                        : random.nextDouble() * (end + 40.0) - 20.0;
            ASSERT_DOUBLE_EQ(r.elevationAt(x), scanElevation(points, x)) << "round " << round << " at " << x;
            ASSERT_DOUBLE_EQ(r.gradeAt(x).fraction(), scanGrade(points, x)) << "round " << round << " at " << x;
        }
    }
}

TEST(CourseRouteTest, LoopWrapsAtBothEnds)
{
    const CourseRoute circuit = buildDemoCircuit();
    // The pairs below count on this lap length: -100,020 + 3 * 50,000 = 49,980, and 150,001.5 - 3
    // * 50,000 = 1.5.
    ASSERT_EQ(circuit.totalDistanceMeters(), 50'000.0);
    struct Case {
        double at;
        double sameAs;
    };
    for (const Case& c : {Case{50'050.0, 50.0}, Case{-50.0, 49'950.0}, Case{100'000.0, 0.0}, Case{-100'020.0, 49'980.0},
                          Case{150'001.5, 1.5}}) {
        EXPECT_NEAR(circuit.elevationAt(c.at), circuit.elevationAt(c.sameAs), 1e-9) << c.at;
        EXPECT_NEAR(circuit.gradeAt(c.at).fraction(), circuit.gradeAt(c.sameAs).fraction(), 1e-12) << c.at;
    }
    EXPECT_DOUBLE_EQ(circuit.lapDistance(-50.0), 49'950.0);
    // The lap range is half open: the full lap length reads as 0.
    EXPECT_DOUBLE_EQ(circuit.lapDistance(50'000.0), 0.0);
    // Adding 50,000 to -1e-12 rounds to exactly 50,000 in a double, which lies outside the lap.
    // The result must still come out below the lap length.
    const double x = circuit.lapDistance(-1e-12);
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 50'000.0);

    const CourseRoute open = routeOf({{0, 0}, {100, 10}});
    EXPECT_EQ(open.lapDistance(-50.0), -50.0) << "no wrapping and no clamping off a loop";
    EXPECT_EQ(open.lapDistance(150.0), 150.0);
}

TEST(CourseRouteTest, NonFiniteDistanceReadsAsTheStart)
{
    const CourseRoute r = routeOf({{0, 100}, {100, 110}, {200, 90}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every ordered comparison with NaN is false, so it has to be settled which end answers: the
    // first point and the first segment.
    EXPECT_EQ(r.elevationAt(nan), 100.0);
    EXPECT_DOUBLE_EQ(r.gradeAt(nan).fraction(), 0.10);
    EXPECT_EQ(r.elevationAt(std::numeric_limits<double>::infinity()), 90.0);
    const CourseRoute loop = buildDemoCircuit();
    // Infinity has no remainder after whole laps, so a loop falls back to its start, while the
    // open route above holds its end.
    EXPECT_EQ(loop.elevationAt(std::numeric_limits<double>::infinity()), loop.points.front().elevationMeters);
}

TEST(CourseRouteTest, DemoCircuit)
{
    const CourseRoute circuit = buildDemoCircuit();
    EXPECT_EQ(circuit.name, QStringLiteral("Circuito de prueba · 50 km"));
    EXPECT_TRUE(circuit.loop);
    // 50,000 m in steps of 100 m make 500 segments, and both end points are stored, hence 501.
    ASSERT_EQ(circuit.points.size(), 501u);
    for (size_t i = 0; i < circuit.points.size(); ++i)
        ASSERT_EQ(circuit.points[i].distanceMeters, 100.0 * double(i));
    // The smoothing window stops at the ends: 4 samples there, 7 inside.
    EXPECT_NEAR(circuit.points.front().elevationMeters, (100.0 + 100.8 + 101.6 + 102.4) / 4.0, 1e-9);
    EXPECT_NEAR(circuit.points.front().elevationMeters, 101.2, 1e-9);
    // The last point lies 105.85 - 101.2 = 4.65 m above the first, so elevation jumps where the
    // loop wraps.
    EXPECT_NEAR(circuit.points.back().elevationMeters, 105.85, 1e-9);
    EXPECT_NEAR(circuit.maxElevationMeters(), 430.2, 1e-9);
    EXPECT_NEAR(circuit.minElevationMeters(), 95.9667, 1e-4);
    EXPECT_EQ(buildDemoCircuit(), circuit) << "the same content on every call";
}

TEST(CourseRouteTest, TotalAscentAddsEveryRiseAndNoDescent)
{
    struct Case {
        const char* what;
        std::vector<RoutePoint> points;
        double ascent;
    };
    // In the mixed case only the rises count: 30 from 100 to 130 and 5 from 90 to 95 make 35; the
    // 40 m drop is not subtracted. A rise between two points at the same distance counts in full.
    const Case cases[] = {
        {"no points", {}, 0.0},
        {"one point", {{0, 500}}, 0.0},
        {"one climb", {{0, 100}, {1000, 160.5}}, 60.5},
        {"a descent only", {{0, 160}, {1000, 100}}, 0.0},
        {"up, down and up again", {{0, 100}, {100, 130}, {200, 90}, {300, 95}, {400, 95}}, 35.0},
        {"a rise at one distance", {{0, 100}, {100, 100}, {100, 112}, {200, 112}}, 12.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(totalAscentMeters(routeOf(c.points)), c.ascent) << c.what;
        // A loop's climb back to the start is not a segment of the profile.
        EXPECT_DOUBLE_EQ(totalAscentMeters(routeOf(c.points, true)), c.ascent) << c.what << ", as a loop";
    }
}

} // namespace
