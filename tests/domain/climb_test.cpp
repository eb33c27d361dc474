/*
 * Checks how climbs are found in a course profile and how a rider's position relates to them. Most
 * tests build a small route from segments with profile(), run detectClimbs on it and compare the
 * foot and summit distances through Span. The demo circuit then serves as a full-size case, whose
 * climbs are also passed to activeClimb to see which one is shown at a given distance. The last
 * test builds a Climb by hand and needs no detection.
 */
#include "domain/climb.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// A profile from (length, rise) segments starting at 0 m, 100 m high.
CourseRoute profile(std::initializer_list<std::pair<double, double>> segments, bool loop = false)
{
    CourseRoute route{.name = QStringLiteral("p"), .loop = loop};
    double d = 0.0;
    double e = 100.0;
    // The start point is added before any segment, so n segments give n + 1 points and an empty
    // list still gives one.
    route.points.push_back({d, e});
    for (const auto& [length, rise] : segments) {
        d += length;
        e += rise;
        route.points.push_back({d, e});
    }
    return route;
}

struct Span {
    double foot;
    double summit;
};

std::vector<Span> spans(const std::vector<Climb>& climbs)
{
    std::vector<Span> out;
    for (const Climb& c : climbs)
        out.push_back({c.footDistance(), c.summitDistance()});
    return out;
}

// Exact comparison works because the test distances are sums of whole metres, which a double holds
// without rounding.
bool operator==(const Span& a, const Span& b)
{
    return a.foot == b.foot && a.summit == b.summit;
}

// GoogleTest finds this by argument lookup and uses it to print readable spans when a comparison
// fails.
void PrintTo(const Span& s, std::ostream* os)
{
    *os << s.foot << "->" << s.summit;
}

TEST(ClimbTest, LengthAndGainThresholds)
{
    struct Case {
        const char* what;
        double length;
        double gain;
        bool kept;
    };
    // Each refused case misses just one threshold, so neither rule can hide a failure of the
    // other.
    const Case cases[] = {
        {"exactly 400 m and 20 m", 400.0, 20.0, true},
        {"390 m", 390.0, 20.0, false},
        {"19 m of gain", 400.0, 19.0, false},
        {"long and high", 1200.0, 80.0, true},
    };
    for (const Case& c : cases) {
        // Flat lead-in and run-out around one steady climb, cut into 100 m steps where it divides evenly.
        const CourseRoute r
            = profile({{100.0, 0.0}, {c.length / 2, c.gain / 2}, {c.length / 2, c.gain / 2}, {500.0, 0.0}});
        const auto climbs = detectClimbs(r);
        if (!c.kept) {
            EXPECT_TRUE(climbs.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(climbs.size(), 1u) << c.what;
        const Climb& climb = climbs.front();
        // The flat lead-in is not part of the climb, so the foot lies at its end, at 100 m, and
        // not at the start of the route.
        EXPECT_EQ(climb.footDistance(), 100.0) << c.what;
        EXPECT_EQ(climb.summitDistance(), 100.0 + c.length) << c.what;
        EXPECT_EQ(climb.points.size(), 3u) << "foot, middle and summit";
        EXPECT_DOUBLE_EQ(climb.lengthMeters(), c.length);
        EXPECT_DOUBLE_EQ(climb.elevationGain(), c.gain);
        EXPECT_DOUBLE_EQ(climb.avgGrade().fraction(), c.gain / c.length);
        EXPECT_EQ(climb.baseElevation(), 100.0);
    }
}

TEST(ClimbTest, EasyStretchesJoinOrSplitClimbs)
{
    // Two 300 m steep ramps (+18 m each: too low alone) with a gentle stretch between.
    const auto ramps = [](double gentle) {
        return profile({{200, 0}, {300, 18}, {gentle, gentle * 0.02}, {300, 18}, {400, 0}});
    };
    // With 250 m between them the ramps join: 200 to 1050 m, rising 18 + 5 + 18 = 41 m. At 350 m
    // the easy stretch is too long, and each ramp is left with 300 m and 18 m, under both
    // thresholds.
    const auto joined = detectClimbs(ramps(250.0));
    ASSERT_EQ(spans(joined), (std::vector<Span>{{200, 1050}}));
    EXPECT_EQ(joined.front().points.size(), 4u);
    EXPECT_TRUE(detectClimbs(ramps(350.0)).empty()) << "split in two, each too short and too low";

    // Split into two that each count.
    const auto two = detectClimbs(profile({{200, 0}, {500, 30}, {310, 0}, {500, 30}, {100, 0}}));
    // The flat 310 m are just over the easy limit, and they belong to neither climb: the first
    // ends at 700 and the second starts at 1010.
    EXPECT_EQ(spans(two), (std::vector<Span>{{200, 700}, {1010, 1510}}));
}

TEST(ClimbTest, ADescentOfMoreThan25MetresEndsTheClimb)
{
    // 500 m up, then a 26 m drop over 200 m (under the 300 m easy limit), then up again.
    const auto climbs = detectClimbs(profile({{500, 40}, {200, -26}, {500, 40}}));
    // The second foot is the low point after the drop, at 700 m, so the descent belongs to neither
    // climb.
    EXPECT_EQ(spans(climbs), (std::vector<Span>{{0, 500}, {700, 1200}}));
    // A 24 m drop does not.
    EXPECT_EQ(spans(detectClimbs(profile({{500, 40}, {200, -24}, {500, 40}}))), (std::vector<Span>{{0, 1200}}));
}

TEST(ClimbTest, ShortRoutesHaveNoClimbs)
{
    // Covers routes of two, one and no points. The first rises 300 m over 2000 m, well past both
    // thresholds, so only the number of points keeps it out.
    EXPECT_TRUE(detectClimbs(profile({{2000, 300}})).empty()) << "two points, however steep";
    EXPECT_TRUE(detectClimbs(profile({})).empty());
    EXPECT_TRUE(detectClimbs(CourseRoute{}).empty());
}

TEST(ClimbTest, DemoCircuitHasFiveClimbs)
{
    const CourseRoute circuit = buildDemoCircuit();
    const auto climbs = detectClimbs(circuit);
    struct Expected {
        double foot;
        double summit;
        double gain;
        double grade;
    };
    // The grade is gain over length: the first climb gives 70.5 / 1100 = 0.064. Foot and summit
    // are compared exactly because the circuit has a point every 100 m.
    const Expected expected[] = {
        {400, 1500, 70.5, 0.064},     {5100, 7900, 141.9, 0.051},  {16000, 20100, 300.4, 0.073},
        {31100, 34000, 194.2, 0.067}, {41300, 43700, 73.6, 0.031},
    };
    ASSERT_EQ(climbs.size(), std::size(expected));
    for (size_t i = 0; i < climbs.size(); ++i) {
        EXPECT_EQ(climbs[i].footDistance(), expected[i].foot) << i;
        EXPECT_EQ(climbs[i].summitDistance(), expected[i].summit) << i;
        EXPECT_NEAR(climbs[i].elevationGain(), expected[i].gain, 0.05) << i;
        EXPECT_NEAR(climbs[i].avgGrade().fraction(), expected[i].grade, 0.0005) << i;
    }

    // shown is compared by address: activeClimb returns a pointer into the vector it was given, so
    // climbs must not change while the probes are in use.
    struct Probe {
        double at;
        const Climb* shown;
    };
    // A climb is shown from 150 m before its foot, inclusive, up to its summit, exclusive: 400 -
    // 150 = 250 for the first and 5100 - 150 = 4950 for the second. Other laps wrap first: 50,250
    // becomes 250, and -34,000 becomes 16,000, the foot of the third climb.
    const Probe probes[] = {
        {249.0, nullptr},
        {250.0, &climbs[0]},
        {1499.0, &climbs[0]},
        {1500.0, nullptr},
        {50'250.0, &climbs[0]},
        {4'950.0, &climbs[1]},
        {-50'000.0 + 16'000.0, &climbs[2]},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(activeClimb(climbs, circuit, p.at), p.shown) << p.at;
    const std::vector<Climb> none;
    EXPECT_EQ(activeClimb(none, circuit, 500.0), nullptr);
}

TEST(ClimbTest, LeadInDoesNotWrapAroundTheLapStart)
{
    // A loop whose only climb starts 100 m into the lap.
    const CourseRoute loop = profile({{100, 0}, {500, 30}, {400, -30}}, true);
    const auto climbs = detectClimbs(loop);
    ASSERT_EQ(climbs.size(), 1u);
    // The foot is at 100 m, so the lead-in would begin at -50, which is 950 on this 1000 m lap. It
    // is cut at the lap start instead: 1000 wraps to 0 and shows the climb, 950 does not.
    EXPECT_EQ(activeClimb(climbs, loop, 950.0), nullptr) << "the end of the previous lap shows nothing";
    EXPECT_EQ(activeClimb(climbs, loop, 1000.0), &climbs[0]);
    EXPECT_EQ(activeClimb(climbs, loop, 0.0), &climbs[0]);
}

TEST(ClimbTest, PositionOnAClimb)
{
    // The two points at 1200 m form a step from 110 to 115 m. Climb::elevationAt answers there
    // with the lower one, whereas CourseRoute::elevationAt takes the later of two equal distances.
    const Climb climb{{{1000, 100}, {1200, 110}, {1200, 115}, {1500, 145}}};
    EXPECT_EQ(climb.elevationAt(900), 100.0);
    EXPECT_EQ(climb.elevationAt(1600), 145.0);
    EXPECT_DOUBLE_EQ(climb.elevationAt(1100), 105.0);
    EXPECT_DOUBLE_EQ(climb.elevationAt(1200), 110.0) << "the first enclosing segment, scanning from the foot";
    EXPECT_DOUBLE_EQ(climb.elevationAt(1350), 130.0);

    EXPECT_DOUBLE_EQ(climb.remainingAscent(1000), climb.elevationGain());
    // Halfway between 1200 and 1500 the height is 115 + 30 / 2 = 130 m, which leaves 145 - 130 =
    // 15 m.
    EXPECT_DOUBLE_EQ(climb.remainingAscent(1350), 15.0);
    EXPECT_EQ(climb.remainingAscent(2000), 0.0);
    EXPECT_EQ(climb.remainingDistance(1350), 150.0);
    EXPECT_EQ(climb.remainingDistance(1600), 0.0) << "past the summit";

    // Both points share one distance, so dividing gain by length would be 0 / 0; the average grade
    // must be a plain zero instead.
    const Climb flat{{{0, 10}, {0, 10}}};
    EXPECT_EQ(flat.avgGrade(), Grade{});
}

} // namespace
