/*
 * Checks how a route ride's state is turned into JSON, mostly by comparing the whole serialised
 * text, so key order and number form count as well as the values. Two golden texts cover a ride
 * under way and the state before the start; two tables then probe the run flags and the filter on
 * nearby riders. The tests each build their own RouteRideState and pass it to toJson, so nothing
 * carries over between them.
 */
#include "companion/route_state.h"

#include "core/json_read.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The name is the id in upper case, so the expected text shows which field each value came from:
// "u-2" gives the name "U-2".
RiderGap rider(const QString& id, int gap)
{
    return RiderGap{.id = id, .name = id.toUpper(), .gapMeters = gap};
}

TEST(RouteStateTest, GoldenTextWhileRiding)
{
    // The 1234700 ms are sent as 1234 whole seconds, and the fraction 0.05 as 5.0 percent. Of the
    // gaps 100, -99, 8, -100 and 99, only -99, 8 and 99 stay, in the order given.
    const RouteRideState state{
        .started = true,
        .latest = {.power = 250, .heartRate = 150},
        .speedKmh = 36.0,
        .distanceMeters = 12345.5,
        .movingTime = 1234700ms,
        .grade = Grade::fromFraction(0.05),
        .title = QStringLiteral("Circuito de prueba · 50 km"),
        .nearby = {rider(QStringLiteral("u-1"), 100),
                   rider(QStringLiteral("u-2"), -99),
                   {.id = QStringLiteral("bot-Nico"), .name = QStringLiteral("Nico"), .gapMeters = 8},
                   rider(QStringLiteral("bot-Fede"), -100),
                   rider(QStringLiteral("bot-Vale"), 99)},
    };
    EXPECT_EQ(toJson(state).dump(),
              R"({"mode":"route","running":true,"paused":false,"idle":false,"power":250,"heartRate":150,)"
              R"("speedKmh":36.0,"distanceMeters":12345.5,"elapsedSeconds":1234,"gradePercent":5.0,)"
              R"("title":"Circuito de prueba · 50 km","nearby":[{"id":"u-2","name":"U-2","gap":-99},)"
              R"({"id":"bot-Nico","name":"Nico","gap":8},{"id":"bot-Vale","name":"BOT-VALE","gap":99}]})");
}

TEST(RouteStateTest, GoldenTextBeforeTheStart)
{
    // Missing readings drop their keys, so power and heartRate are absent, while speed and
    // distance are still written as 0.0 and nearby as an empty list.
    const RouteRideState state{.title = QStringLiteral("Ruta")};
    EXPECT_EQ(toJson(state).dump(),
              R"({"mode":"route","running":false,"paused":false,"idle":true,"speedKmh":0.0,"distanceMeters":0.0,)"
              R"("elapsedSeconds":0,"gradePercent":0.0,"title":"Ruta","nearby":[]})");
}

TEST(RouteStateTest, RunningIdleByStartAndFinish)
{
    struct Case {
        bool started;
        bool finished;
        bool running;
        bool idle;
    };
    // A finished ride is neither running nor idle, so idle means "not started yet" rather than
    // "not running".
    const Case cases[] = {{false, false, false, true}, {true, false, true, false}, {true, true, false, false}};
    for (const auto& c : cases) {
        const Json json = toJson(RouteRideState{.started = c.started, .finished = c.finished});
        EXPECT_EQ(json["running"], c.running);
        EXPECT_EQ(json["idle"], c.idle);
        EXPECT_EQ(json["paused"], false);
    }
}

TEST(RouteStateTest, NearbyKeepsTheFirstEightStrictlyWithinAHundredMetres)
{
    struct Case {
        const char* what;
        std::vector<int> gaps;
        std::vector<int> sent;
    };
    // The limit of eight counts riders in list order after the range check. With 500 and -1000
    // skipped, the riders 1 to 8 fill the places and 9 is left out. The smallest int has no
    // positive counterpart, so a range check that negated it would overflow.
    const Case cases[] = {
        {"nine within range", {1, -2, 3, -4, 5, -6, 7, -8, 9}, {1, -2, 3, -4, 5, -6, 7, -8}},
        {"exactly 100 m either way", {100, -100, 0}, {0}},
        {"far ones do not take a place", {500, 1, 2, 3, -1000, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"ends of the integer range", {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -3}, {-3}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        RouteRideState state;
        for (const int gap : c.gaps)
            state.nearby.push_back(rider(QStringLiteral("r%1").arg(gap), gap));
        const Json nearby = toJson(state)["nearby"];
        // A wrong count ends the test here, before the loop indexes entries that may not exist.
        ASSERT_EQ(nearby.size(), c.sent.size()) << c.what;
        for (size_t i = 0; i < c.sent.size(); ++i)
            EXPECT_EQ(nearby[i]["gap"], c.sent[i]) << c.what;
    }
}

} // namespace
