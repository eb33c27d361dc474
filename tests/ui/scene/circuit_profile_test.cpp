/*
 * Checks the circuit model from its JSON text up to the screen positions computed from it. Most
 * tests build a tiny lap with model(), using round numbers so that each expected value can be
 * worked out by hand. They cover what parsing refuses, how positions wrap around the lap, the
 * camera projection, what the terrain hides and the conversion into a route. The last test loads
 * the app's own circuit and checks the properties a closed lap needs.
 */
#include "ui/scene/circuit_profile.h"

#include "core/json_read.h"
#include "coro_helpers.h"
#include "domain/climb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kestrovel {
namespace {

// A model from its JSON members (without the braces).
CircuitProfile model(const std::string& members)
{
    // Adds the outer braces, so a test lists just the members it cares about. What fromJson throws
    // passes through to the caller.
    return CircuitProfile::fromJson(QByteArray::fromStdString("{" + members + "}"));
}

TEST(CircuitProfile, CameraDefaultsWhenTheAssetLeavesThemOut)
{
    // Step, length and altitudes are enough for a model; the camera values fall back to defaults
    // and the position lists stay empty.
    const CircuitProfile p = model(R"("step_m": 2.5, "length_m": 100, "alt_m": [5])");
    EXPECT_EQ(p.lensMm(), 42.0);
    EXPECT_EQ(p.sensorMm(), 36.0);
    EXPECT_EQ(p.camHM(), 1.45);
    // Focal length in pixels is lens / sensor * picture width: 42 / 36 * 1000 = 1166.67.
    EXPECT_NEAR(p.focalPx(1000), 1166.67, 0.01);
    // The distance falls as the height on screen grows: 1.55 * 1166.67 / 400 = 4.52.
    EXPECT_NEAR(p.ownCameraDistance(400, 1000), 4.52, 0.005);
    EXPECT_TRUE(p.xM().empty());
    EXPECT_TRUE(p.yM().empty());
}

TEST(CircuitProfile, LoadRefusesAModelThatWouldCrashTheScreens)
{
    struct Case {
        const char* what;
        std::string members;
    };
    // Each row spoils one member and keeps the others valid, so a row that does not throw points
    // at the one check that is missing.
    const Case cases[] = {
        {"step missing", R"("length_m": 100, "alt_m": [1])"},
        {"step null", R"("step_m": null, "length_m": 100, "alt_m": [1])"},
        {"step as text", R"("step_m": "2.5", "length_m": 100, "alt_m": [1])"},
        {"step 0", R"("step_m": 0, "length_m": 100, "alt_m": [1])"},
        {"step below 0", R"("step_m": -2.5, "length_m": 100, "alt_m": [1])"},
        {"length missing", R"("step_m": 2.5, "alt_m": [1])"},
        {"length 0", R"("step_m": 2.5, "length_m": 0, "alt_m": [1])"},
        {"length below 0", R"("step_m": 2.5, "length_m": -100, "alt_m": [1])"},
        {"altitudes empty", R"("step_m": 2.5, "length_m": 100, "alt_m": [])"},
        {"altitudes absent", R"("step_m": 2.5, "length_m": 100)"},
        {"altitude not a number", R"("step_m": 2.5, "length_m": 100, "alt_m": [1, "2"])"},
        {"altitude a boolean", R"("step_m": 2.5, "length_m": 100, "alt_m": [1, true])"},
        {"x not a list", R"("step_m": 2.5, "length_m": 100, "alt_m": [1], "x_m": 3)"},
        {"grades hold text", R"("step_m": 2.5, "length_m": 100, "alt_m": [1], "grade_pct": ["x"])"},
        {"lens as text", R"("step_m": 2.5, "length_m": 100, "alt_m": [1], "lens_mm": "42")"},
        {"lens 0", R"("step_m": 2.5, "length_m": 100, "alt_m": [1], "lens_mm": 0)"},
        {"sensor 0", R"("step_m": 2.5, "length_m": 100, "alt_m": [1], "sensor_mm": 0)"},
        {"camera height as a list", R"("step_m": 2.5, "length_m": 100, "alt_m": [1], "cam_h_m": [1])"},
    };
    for (const Case& c : cases)
        EXPECT_ANY_THROW(model(c.members)) << c.what;

    // Well-formed JSON of the wrong shape and text that breaks off are told apart by the type of
    // the exception.
    EXPECT_THROW(CircuitProfile::fromJson("[1, 2]"), JsonTypeError);
    EXPECT_THROW(CircuitProfile::fromJson("{\"step_m\": "), DecodeError);
}

TEST(CircuitProfile, SamplesCyclicallyAndBlendsTheLastSampleIntoTheFirst)
{
    const CircuitProfile p = model(R"("step_m": 10, "length_m": 40, "alt_m": [0, 10, 20, 30])");
    struct Case {
        double d;
        double alt;
    };
    // Distances wrap into the lap first: 85 becomes 5, and -5 becomes 35. At 35 the value lies
    // halfway between the last sample, 30, and the first, 0, which gives 15. A distance that is
    // not a number reads as the start.
    const Case cases[] = {
        {0, 0}, {5, 5}, {30, 30}, {35, 15}, {40, 0}, {45, 5}, {85, 5}, {-5, 15}, {-40, 0}, {NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(p.altAt(c.d), c.alt, 1e-9) << c.d;
    EXPECT_DOUBLE_EQ(p.altAt(40 + 5), p.altAt(5));

    // A lone sample is its own neighbour, so the altitude is the same everywhere.
    const CircuitProfile single = model(R"("step_m": 10, "length_m": 40, "alt_m": [7])");
    EXPECT_EQ(single.altAt(0), 7);
    EXPECT_EQ(single.altAt(33), 7);
}

TEST(CircuitProfile, ForwardPositionKeepsGrowingAcrossLaps)
{
    // 4 samples 10 m apart on a 40 m lap: each lap moves 30 + 10 = 40 m forward.
    const CircuitProfile p = model(R"("step_m": 10, "length_m": 40, "alt_m": [0], "y_m": [0, 10, 20, 30])");
    struct Case {
        double s;
        double y;
    };
    // Whole laps are added to the position within the lap: 95 is two laps, 80, plus 15, and -5 is
    // one lap back, -40, plus 35. Between the last sample and the lap end the position runs on
    // towards 40 instead of falling back to 0.
    const Case cases[] = {
        {0, 0}, {5, 5}, {30, 30}, {35, 35}, {39.9, 39.9}, {40, 40}, {45, 45}, {95, 95}, {-5, -5}, {-40, -40},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(p.unrolledY(c.s), c.y, 1e-9) << c.s;

    // Without forward positions the result is 0 at any distance.
    const CircuitProfile none = model(R"("step_m": 10, "length_m": 40, "alt_m": [0])");
    EXPECT_EQ(none.unrolledY(123), 0);
}

// A road heading straight along y that steps 3 m to the right between 40 m and 50 m.
const char* kJog = R"("step_m": 10, "length_m": 100, "alt_m": [0],
    "x_m": [0, 0, 0, 0, 0, 3, 3, 3, 3, 3], "y_m": [0, 10, 20, 30, 40, 50, 60, 70, 80, 90])";

TEST(CircuitProfile, LateralOffsetAndLightAim)
{
    const CircuitProfile straight
        = model(R"("step_m": 10, "length_m": 100, "alt_m": [0], "x_m": [2, 2, 2], "y_m": [0, 10, 20])");
    EXPECT_EQ(straight.lateralAt(10, 30), 0);
    EXPECT_EQ(straight.lookAheadXAt(10), 0);

    const CircuitProfile jog = model(kJog);
    // 40 m ahead of 10 m is the sample at 50 m, already 3 m to the right; 20 m ahead is still
    // before the step.
    EXPECT_NEAR(jog.lateralAt(10, 40), 3.0, 1e-9);
    EXPECT_NEAR(jog.lateralAt(10, 20), 0.0, 1e-9);
    // 3 m across a view 30 * 18 / 42 m wide each side of the centre.
    EXPECT_NEAR(jog.lookAheadXAt(20), 3.0 / (30.0 * 18.0 / 42.0), 1e-9);
    // Sideways metres become pixels through the focal length over the distance: 3 * 1166.67 / 40 =
    // 87.5.
    EXPECT_NEAR(jog.screenDx(10, 40, 1000), 3.0 * jog.focalPx(1000) / 40.0, 1e-9);
    EXPECT_EQ(jog.screenDx(10, 0.3, 1000), 0);

    const CircuitProfile wide = model(R"("step_m": 10, "length_m": 100, "alt_m": [0],
        "x_m": [0, 0, 0, 0, 0, -40, -40, -40, -40, -40], "y_m": [0, 10, 20, 30, 40, 50, 60, 70, 80, 90])");
    // 40 m to the left over a half width of 12.86 m would be about -3.1, so the aim is held at
    // -0.85.
    EXPECT_EQ(wide.lookAheadXAt(20), -0.85);

    // A single sideways value is a straight road.
    EXPECT_EQ(model(R"("step_m": 10, "length_m": 100, "alt_m": [0], "x_m": [5])").lateralAt(10, 30), 0);
}

TEST(CircuitProfile, ScreenHeightOfTheRoadAhead)
{
    const CircuitProfile flat = model(R"("step_m": 10, "length_m": 100, "alt_m": [100, 100])");
    EXPECT_NEAR(flat.screenY(0, 10, 1000, 600), 443.83, 0.01);
    EXPECT_NEAR(flat.screenY(0, 40, 1000, 600), 318.11, 0.01);
    EXPECT_NEAR(flat.screenY(0, 0, 1000, 600), 1404.06, 0.01);
    // Distances below 1 m count as 1 m, which keeps the projection finite at 0. The result is not
    // cut to the picture: 1404 lies far below a height of 600.
    EXPECT_DOUBLE_EQ(flat.screenY(0, 0, 1000, 600), flat.screenY(0, 1, 1000, 600));
    EXPECT_DOUBLE_EQ(flat.screenY(0, 0.4, 1000, 600), flat.screenY(0, 1, 1000, 600));

    // Road rising ahead sits higher on screen than flat road at the same distance.
    const CircuitProfile rise = model(R"("step_m": 10, "length_m": 100, "alt_m": [100, 100, 100, 102, 104, 106])");
    // Screen y grows downwards, so higher on screen means a smaller value. 25 m ahead of 15 m is
    // the sample at 40 m, 4 m above the rider.
    EXPECT_LT(rise.screenY(15, 25, 1000, 600), flat.screenY(15, 25, 1000, 600));
}

TEST(CircuitProfile, CameraDistanceToRiders)
{
    const CircuitProfile p = model(R"("step_m": 2.5, "length_m": 100, "alt_m": [0])");
    EXPECT_NEAR(p.ownCameraDistance(400, 1000), 4.5208, 0.0001);
    EXPECT_NEAR(p.cameraDistance(5, 400, 1000), 9.5208, 0.0001);
    // A rider behind counts as a gap of 0, so the distance never gets shorter than the camera's
    // distance to the own rider.
    EXPECT_NEAR(p.cameraDistance(-3, 400, 1000), 4.5208, 0.0001);
    // Twice as tall on screen: half as far.
    EXPECT_NEAR(p.ownCameraDistance(800, 1000), 4.5208 / 2, 0.0001);
}

TEST(CircuitProfile, TerrainHidesTheRoadBeyondACrest)
{
    // Eye 1.45 m above flat road; the sight line to the road 60 m ahead passes 0.725 m above the road at 30 m.
    struct Case {
        double bump;
        bool visible;
    };
    // The two bumps lie on either side of a clearance of 0.5 m above the sight line: 1.325 m is
    // over 0.725 + 0.5 = 1.225 and hides the road, 1.125 m is under it and does not.
    const Case cases[] = {{0.725 + 0.6, false}, {0.725 + 0.4, true}, {0.0, true}};
    for (const Case& c : cases) {
        // The bump is the fourth sample, at 30 m, halfway to the point looked at.
        const std::string alts = "0, 0, 0, " + std::to_string(c.bump) + ", 0, 0, 0, 0, 0, 0";
        const CircuitProfile p = model(R"("step_m": 10, "length_m": 100, "alt_m": [)" + alts + "]");
        EXPECT_EQ(p.canSee(0, 60), c.visible) << c.bump;
        // The road right before the bump is always in sight.
        EXPECT_TRUE(p.canSee(0, 20));
    }
    const CircuitProfile p = model(R"("step_m": 10, "length_m": 100, "alt_m": [0, 0, 0, 50, 0])");
    // At no distance, or behind, the road counts as seen even with a 50 m hill on the lap.
    EXPECT_TRUE(p.canSee(0, 0));
    EXPECT_TRUE(p.canSee(0, -5));
}

TEST(CircuitProfile, AsARoutePointsAboutEveryTenMetres)
{
    struct Case {
        double step;
        int samples;
        std::vector<double> distances;
    };
    const Case cases[] = {
        // Every fourth sample at 2.5 m, then the closing point at the lap length.
        {2.5, 12, {0, 10, 20, 30}},
        {25, 4, {0, 25, 50, 75, 100}},
        // More samples than the lap holds: the route stops at the lap.
        {10, 20, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
    };
    for (const Case& c : cases) {
        // Every sample gets its own altitude, 100 plus its index, so an elevation in the route
        // tells which sample it came from.
        std::string alts;
        for (int i = 0; i < c.samples; ++i)
            alts += (i ? ", " : "") + std::to_string(100 + i);
        // The 10 m case has 20 samples but a lap of only 100 m; in the others the samples fill the
        // lap exactly, 2.5 * 12 = 30 and 25 * 4 = 100.
        const double length = c.step == 10 ? 100 : c.step * c.samples;
        const CircuitProfile p = model("\"step_m\": " + std::to_string(c.step)
                                       + ", \"length_m\": " + std::to_string(length) + ", \"alt_m\": [" + alts + "]");
        const CourseRoute route = p.asRoute();
        EXPECT_EQ(route.name, QStringLiteral("Circuito 3D"));
        EXPECT_TRUE(route.loop);
        EXPECT_DOUBLE_EQ(route.totalDistanceMeters(), length);
        std::vector<double> distances;
        for (const RoutePoint& point : route.points)
            distances.push_back(point.distanceMeters);
        EXPECT_EQ(distances, c.distances) << c.step;
        // The closing point repeats the altitude of the first sample, so the loop has no step
        // where it meets itself.
        EXPECT_EQ(route.points.back().elevationMeters, 100);
        // At a 2.5 m step the second point is at 10 m, which is sample 4 with altitude 104.
        EXPECT_EQ(route.points[1].elevationMeters, p.altM()[size_t(route.points[1].distanceMeters / c.step)]);
    }
}

TEST(CircuitProfile, OurCircuitLoadsTheSameEveryTimeWithAClimbTheDetectionKeeps)
{
    auto first = test::track(CircuitProfile::load());
    ASSERT_TRUE(first.done());
    auto second = test::track(CircuitProfile::load());
    ASSERT_TRUE(second.done());
    EXPECT_EQ(second.value(), first.value());
    // Shows that the comparison can tell models apart, without which the equality above would
    // prove nothing.
    EXPECT_FALSE(second.value() == model(R"("step_m": 10, "length_m": 40, "alt_m": [0])"));

    const CircuitProfile p = first.value();

    EXPECT_GE(p.lengthM(), 2000);
    EXPECT_LE(p.lengthM(), 2500);
    EXPECT_EQ(p.lensMm(), 42);
    EXPECT_EQ(p.sensorMm(), 36);
    EXPECT_EQ(p.camHM(), 1.45);
    // One sample per step over the whole lap, every list alike.
    const auto n = size_t(std::lround(p.lengthM() / p.stepM()));
    EXPECT_EQ(p.altM().size(), n);
    EXPECT_EQ(p.xM().size(), n);
    EXPECT_EQ(p.yM().size(), n);

    // Periodic altitude and sideways position: the lap closes on itself.
    EXPECT_NEAR(p.altAt(p.lengthM() - 0.01), p.altAt(0), 0.01);
    // The last sample is one step before the lap end, so it may differ sideways from the first by
    // up to one step.
    EXPECT_NEAR(p.xM().back(), p.xM().front(), p.stepM());
    // The forward position advances through the lap and across laps.
    for (size_t i = 1; i < n; ++i)
        ASSERT_GT(p.yM()[i], p.yM()[i - 1]) << i;
    EXPECT_GT(p.unrolledY(p.lengthM() + 1), p.unrolledY(p.lengthM() - 1));
    // One metre before the lap end to one metre after it has to be about 2 m forward; a jump at
    // the seam would show here.
    EXPECT_NEAR(p.unrolledY(p.lengthM() + 1) - p.unrolledY(p.lengthM() - 1), 2.0, 0.05);

    const std::vector<Climb> climbs = detectClimbs(p.asRoute());
    ASSERT_FALSE(climbs.empty());
    EXPECT_GE(climbs.front().lengthMeters(), 400);
    EXPECT_GE(climbs.front().elevationGain(), 20);

    // The camera sees bends: somewhere on the lap the light swings each way.
    double leftmost = 0;
    double rightmost = 0;
    // Negative aims point left and positive ones right, so both extremes start at 0 and must move
    // away from it.
    for (double d = 0; d < p.lengthM(); d += 10) {
        leftmost = std::min(leftmost, p.lookAheadXAt(d));
        rightmost = std::max(rightmost, p.lookAheadXAt(d));
    }
    EXPECT_LT(leftmost, -0.1);
    EXPECT_GT(rightmost, 0.1);
}

} // namespace
} // namespace kestrovel
