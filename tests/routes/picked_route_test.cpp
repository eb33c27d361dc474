/*
 * Checks when two picks count as the same route, and which picks are offered for a wanted number,
 * a list of candidates and the recent names. Small helpers build sample picks and turn results
 * into strings that can be compared, kept in a set and printed. The suggestion cases run under 64
 * fixed seeds: a result has to be one of the listed orders, and the listed orders all have to turn
 * up. The last test passes no engine and looks for variation between calls.
 */
#include "routes/picked_route.h"

#include <gtest/gtest.h>

#include <set>

using namespace kestrovel;

namespace {

// Gives the picks one shared two-point profile, so they differ only by name and world id, and the
// comparisons below rest on those two.
PickedRoute pick(const char* name, std::optional<QString> worldId)
{
    return PickedRoute{.route = CourseRoute{.name = QString::fromUtf8(name), .points = {{0, 100}, {1000, 110}}},
                       .worldId = std::move(worldId)};
}

// A pick as "world|name", so that a case reads as the routes it expects.
std::string keyOf(const PickedRoute& p)
{
    // A pick with no world gets "-", which keeps kLakeFile ("-|Vuelta al lago") apart from kLake
    // ("gpx-lago|Vuelta al lago").
    return (p.worldId.value_or(QStringLiteral("-")) + QLatin1Char('|') + p.route.name).toStdString();
}

using Keys = std::vector<std::string>;

Keys keysOf(const std::vector<PickedRoute>& picks)
{
    Keys keys;
    for (const auto& p : picks)
        keys.push_back(keyOf(p));
    return keys;
}

const PickedRoute kCircuit3d = pick("Circuito 3D", kCircuit3dWorldId);
const PickedRoute kDemo = pick("Circuito de prueba · 50 km", kDemoCircuitWorldId);
// The lake picks cross names with worlds: kLakeAgain shares kLake's world but not its name,
// kOtherLake its name but not its world, and kLakeFile has the name and no world.
const PickedRoute kLake = pick("Vuelta al lago", QStringLiteral("gpx-lago"));
const PickedRoute kLakeAgain = pick("Lago, otra vez", QStringLiteral("gpx-lago"));
const PickedRoute kLakeFile = pick("Vuelta al lago", std::nullopt);
const PickedRoute kOtherLake = pick("Vuelta al lago", QStringLiteral("gpx-otro-lago"));

TEST(PickedRouteTest, SameRouteByWorldIdWhenBothHaveOneElseByName)
{
    EXPECT_TRUE(isSameRoute(kLake, kLakeAgain)) << "one world, two names";
    EXPECT_FALSE(isSameRoute(kLake, kOtherLake)) << "one name, two worlds";
    EXPECT_TRUE(isSameRoute(kLake, kLakeFile)) << "a file has no world: names decide";
    // The missing world id may be on either side, and the answer has to be the same.
    EXPECT_TRUE(isSameRoute(kLakeFile, kLake));
    EXPECT_FALSE(isSameRoute(kLakeFile, kDemo));
}

TEST(PickedRouteTest, SuggestRoutes)
{
    struct Case {
        const char* what;
        int wanted;
        std::vector<PickedRoute> candidates;
        // Newest first: given "Otra", the 3D circuit and the demo, "Otra" matches no candidate, so
        // the 3D circuit leads although the demo is listed too.
        std::vector<QString> recentNames;
        // Every order the seeds may give; across the seeds each one appears.
        std::vector<Keys> orders;
    };
    const std::string circuit = keyOf(kCircuit3d);
    const std::string demo = keyOf(kDemo);
    const std::string lake = keyOf(kLake);
    const std::string lakeFile = keyOf(kLakeFile);
    const std::string otherLake = keyOf(kOtherLake);
    // An expected {{}} is one order that happens to be empty, so the count check below wants one
    // distinct result, not none.
    const Case cases[] = {
        {"the favourite first", 2, {kCircuit3d, kDemo}, {kDemo.route.name, kCircuit3d.route.name}, {{demo, circuit}}},
        {"one wanted: the favourite alone", 1, {kCircuit3d, kDemo}, {kDemo.route.name}, {{demo}}},
        {"none wanted", 0, {kCircuit3d, kDemo}, {kDemo.route.name}, {{}}},
        {"fewer than none wanted", -1, {kCircuit3d, kDemo}, {}, {{}}},
        {"no candidates", 2, {}, {kDemo.route.name}, {{}}},
        {"no recent name matches: a random order",
         2,
         {kCircuit3d, kDemo},
         {QStringLiteral("Otra")},
         {{circuit, demo}, {demo, circuit}}},
        {"no rides yet", 5, {kCircuit3d, kDemo}, {}, {{circuit, demo}, {demo, circuit}}},
        {"the newest name that matches wins",
         2,
         {kCircuit3d, kDemo},
         {QStringLiteral("Otra"), kCircuit3d.route.name, kDemo.route.name},
         {{circuit, demo}}},
        {"two candidates of one world: the other is left out, so fewer than wanted",
         3,
         {kLake, kLakeAgain, kDemo},
         {kLake.route.name},
         {{lake, demo}}},
        {"a world id missing: names compared",
         3,
         {kLakeFile, kOtherLake, kDemo},
         {kLakeFile.route.name},
         {{lakeFile, demo}}},
        {"the favourite is the first candidate of its name; another world of that name stays",
         3,
         {kLake, kOtherLake, kDemo},
         {kLake.route.name},
         {{lake, otherLake, demo}, {lake, demo, otherLake}}},
    };
    for (const auto& c : cases) {
        std::set<Keys> seen;
        for (unsigned seed = 0; seed < 64; ++seed) {
            std::mt19937 engine(seed);
            const Keys offered = keysOf(suggestRoutes(c.wanted, c.candidates, c.recentNames, engine));
            EXPECT_NE(std::find(c.orders.begin(), c.orders.end(), offered), c.orders.end())
                << c.what << ", seed " << seed << ": " << testing::PrintToString(offered);
            seen.insert(offered);
        }
        // With membership checked above, equal sizes mean the two sets match. A fixed order where
        // two are listed would fail here with 1 against 2.
        EXPECT_EQ(seen.size(), c.orders.size()) << c.what << ": every order appears across the seeds";
    }
}

TEST(PickedRouteTest, WithoutAnEngineEachCallShufflesAfresh)
{
    // Distinct worlds and names, so none is dropped as a duplicate, and no recent names, so no
    // favourite is held in first place.
    std::vector<PickedRoute> candidates;
    for (int i = 0; i < 8; ++i)
        candidates.push_back(pick(std::to_string(i).c_str(), QStringLiteral("gpx-%1").arg(i)));
    std::set<Keys> orders;
    for (int call = 0; call < 20; ++call) {
        const auto offered = suggestRoutes(8, candidates, {});
        ASSERT_EQ(offered.size(), 8u);
        orders.insert(keysOf(offered));
    }
    // 8! orders: twenty calls of one fixed order would be no shuffle at all.
    EXPECT_GT(orders.size(), 1u);
}

} // namespace
