/*
 * Checks that the state sent to a companion screen survives the trip through JSON text, and that
 * faulty text is read leniently. The first tests fill a home, workout, done or route state, write
 * it with toJson and compare the CompanionState read back. The last feeds handwritten JSON to the
 * same reader and runs a small check per case. Both paths end in companionStateFromJson, so the
 * builders and the reader have to agree on keys, units and rounding.
 */
#include "companion/companion_state.h"

#include "companion/home_state.h"
#include "companion/route_state.h"
#include "companion/workout_state.h"
#include "core/json_read.h"
#include "domain/workout_catalog.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// What the builders write reads back through the sent text, as the service hands it on.
CompanionState readBack(const Json& written)
{
    // Going through dumped text, instead of handing the value over directly, also covers number
    // formatting and non-ASCII text such as the × in a title.
    return companionStateFromJson(parseJson(QByteArray::fromStdString(written.dump())));
}

// Takes raw text so that a case can hold JSON the builders would not write.
CompanionState readText(const char* text)
{
    return companionStateFromJson(parseJson(QByteArray(text)));
}

// One ramp, one steady step and one without a label. The steps end at 600, 1500 and 1800 s, which
// the expected step index and remaining time rely on.
Workout threeSteps()
{
    return Workout{
        .name = QStringLiteral("Umbral 2×15"),
        .intervals = {
            {.duration = 600s, .startFtp = 0.5, .endFtp = 0.75, .label = QStringLiteral("Calentamiento")},
            {.duration = 900s, .startFtp = 0.95, .endFtp = 0.95, .label = QStringLiteral("Umbral")},
            {.duration = 300s, .startFtp = 0.5, .endFtp = 0.5},
        },
    };
}

TEST(CompanionStateTest, TheHubStateReadsBackFieldForField)
{
    HomeState home;
    home.profileName = QStringLiteral("Ana");
    home.planned = {{.id = QStringLiteral("w1"),
                     .workout = Workout{.name = QStringLiteral("Martes"),
                                        .intervals = {{.duration = 600s, .startFtp = 0.6, .endFtp = 0.6}}}}};
    home.circuit3d = HomeState::Circuit{QStringLiteral("Circuito 3D"), 12345.0};
    home.scanning = true;
    // The first device has both kinds and the second only heart rate, so the trainer list must
    // hold one entry and the strap list two.
    home.devices = {
        {.id = QStringLiteral("AA:01"),
         .name = QStringLiteral("KICKR"),
         .rssi = -50,
         .kinds = BleDeviceKind::Trainer | BleDeviceKind::HeartRate},
        {.id = QStringLiteral("BB:02"),
         .name = QStringLiteral("Polar"),
         .rssi = -61,
         .kinds = BleDeviceKind::HeartRate},
    };
    home.selectedTrainerId = QStringLiteral("AA:01");
    // Longer than the 120 characters that are kept, to show that the text is cut.
    home.pairError = QString(200, u'x');

    const CompanionState state = readBack(toJson(home));
    EXPECT_EQ(state.mode, QStringLiteral("home"));
    EXPECT_EQ(state.title, QStringLiteral("En el menú"));
    EXPECT_EQ(state.profileName, QStringLiteral("Ana"));
    EXPECT_TRUE(state.canStart);
    EXPECT_FALSE(state.simulated);
    EXPECT_TRUE(state.scanning);
    EXPECT_FALSE(state.connecting);
    // The planned workout comes before the catalog, so index 0 is the plan and index 1 the first
    // catalog entry.
    ASSERT_EQ(state.workouts.size(), 1 + workoutCatalog().size());
    // The id gains a "plan:" prefix, and the 600 s of intervals become "10 min".
    EXPECT_EQ(state.workouts[0], (CompanionState::WorkoutEntry{QStringLiteral("plan:w1"), QStringLiteral("Martes"),
                                                               QStringLiteral("10 min"), QStringLiteral("plan")}));
    EXPECT_EQ(state.workouts[1].id, workoutCatalog().front().id);
    EXPECT_EQ(state.workouts[1].kind, QStringLiteral("catalog"));
    // The 3D circuit is listed first, its 12345 m shown as "12.3 km". The other route is there
    // even without it, as the test of an empty home state shows.
    ASSERT_EQ(state.routes.size(), 2u);
    EXPECT_EQ(state.routes[0], (CompanionState::RouteEntry{QStringLiteral("circuito-3d"), QStringLiteral("Circuito 3D"),
                                                           QStringLiteral("12.3 km")}));
    EXPECT_EQ(state.routes[1].id, QStringLiteral("circuito-50"));
    EXPECT_EQ(state.trainers, (std::vector<CompanionState::DeviceEntry>{
                                  {QStringLiteral("AA:01"), QStringLiteral("KICKR"), QStringLiteral("-50")}}));
    ASSERT_EQ(state.straps.size(), 2u) << "a device of both kinds is in both lists";
    EXPECT_EQ(state.straps[1],
              (CompanionState::DeviceEntry{QStringLiteral("BB:02"), QStringLiteral("Polar"), QStringLiteral("-61")}));
    EXPECT_EQ(state.selectedTrainerId, QStringLiteral("AA:01"));
    EXPECT_EQ(state.selectedStrapId, std::nullopt);
    EXPECT_EQ(state.pairError, QString(120, u'x'));
}

TEST(CompanionStateTest, TheHubStateWithoutAProfileCannotStart)
{
    // A default home state has no profile, plan or 3D circuit, which leaves the catalog and one
    // route. Those are still listed although starting is not allowed.
    const CompanionState state = readBack(toJson(HomeState{}));
    EXPECT_EQ(state.profileName, std::nullopt);
    EXPECT_FALSE(state.canStart);
    EXPECT_EQ(state.workouts.size(), workoutCatalog().size());
    EXPECT_EQ(state.routes.size(), 1u);
}

TEST(CompanionStateTest, TheWorkoutStateReadsBackFieldForField)
{
    const WorkoutRideState ride{
        .state = RunnerState::Paused,
        .elapsed = 754900ms,
        .workout = threeSteps(),
        .ftpWatts = 200,
        .bias = 1.05,
        .latest = {.power = 187, .cadence = 91, .speedKmh = 32.5, .heartRate = 140},
        .distanceMeters = 5432.5,
    };
    const CompanionState state = readBack(toJson(ride));
    EXPECT_EQ(state.mode, QStringLiteral("workout"));
    EXPECT_FALSE(state.running);
    EXPECT_TRUE(state.paused);
    EXPECT_FALSE(state.idle);
    EXPECT_EQ(state.title, QStringLiteral("Umbral 2×15"));
    EXPECT_EQ(state.stepLabel, QStringLiteral("Umbral"));
    EXPECT_EQ(state.stepIndex, 1);
    // 900 - 154.9 = 745.1, shown as 745. Working from the already cut 754 s would give 746, so the
    // remainder must be taken from the exact elapsed time.
    EXPECT_EQ(state.remainingStepSeconds, 745.0);
    // The factor 1.05 is sent as a percentage.
    EXPECT_EQ(state.ergBias, 105.0);
    EXPECT_EQ(state.power, 187.0);
    EXPECT_EQ(state.cadence, 91.0);
    EXPECT_EQ(state.heartRate, 140.0);
    // 754.9 s is cut, not rounded up to 755.
    EXPECT_EQ(state.elapsedSeconds, 754.0);
    EXPECT_EQ(state.distanceMeters, 5432.5);
    // Watts are the FTP share of 200 W, so 0.5 to 0.75 gives 100 to 150. The bias is not applied:
    // 0.95 gives 190 and not 199.5. An end value is present only where the step ramps, and a
    // missing label reads back as empty text.
    EXPECT_EQ(state.steps, (std::vector<CompanionState::StepEntry>{
                               {QStringLiteral("Calentamiento"), 600, 100, 150},
                               {QStringLiteral("Umbral"), 900, 190, std::nullopt},
                               {QString(), 300, 100, std::nullopt},
                           }));
}

TEST(CompanionStateTest, TheDoneAndRouteStatesReadBack)
{
    const CompanionState done = readBack(toJson(DoneRideState{
        .title = QStringLiteral("Umbral"),
        .movingTime = 3723s,
        .distanceMeters = 25400.0,
        .averagePower = 201,
        .saving = true,
        .empty = false,
    }));
    EXPECT_EQ(done.mode, QStringLiteral("done"));
    EXPECT_EQ(done.title, QStringLiteral("Umbral"));
    // The done state shares fields with the live ride: moving time arrives as elapsed seconds and
    // average power as power.
    EXPECT_EQ(done.elapsedSeconds, 3723.0);
    EXPECT_EQ(done.distanceMeters, 25400.0);
    EXPECT_EQ(done.power, 201.0);
    EXPECT_TRUE(done.saving);
    EXPECT_FALSE(done.empty);

    const CompanionState route = readBack(toJson(RouteRideState{.started = true, .title = QStringLiteral("Ronda")}));
    EXPECT_EQ(route.mode, QStringLiteral("route"));
    EXPECT_TRUE(route.running);
    EXPECT_EQ(route.title, QStringLiteral("Ronda"));
}

// Each case: a state text from a device that got something wrong, and what the screen must make of it.
struct MalformedCase {
    const char* name;
    const char* text;
    // Returns nothing, as the ASSERT macros require. A failed ASSERT leaves only this function, so
    // the cases after it still run.
    std::function<void(const CompanionState&)> check;
};

TEST(CompanionStateTest, MalformedValuesReadByTheLenientRules)
{
    // A numeric step index is cut toward zero and then held within the range of int: 2.9 gives 2,
    // and 1e300 gives the largest int. Text is not converted, so "2" gives no index.
    const MalformedCase cases[] = {
        {"lists that are not arrays read as empty",
         R"({"mode":"home","workouts":{"id":"a"},"routes":"x","trainers":3,"straps":null,"steps":true})",
         [](const CompanionState& s) {
             EXPECT_TRUE(s.workouts.empty());
             EXPECT_TRUE(s.routes.empty());
             EXPECT_TRUE(s.trainers.empty());
             EXPECT_TRUE(s.straps.empty());
             EXPECT_TRUE(s.steps.empty());
         }},
        {"items that are not objects are skipped",
         R"({"trainers":[1,"AA",{"id":"AA:01","name":"T","rssi":-40},null,[{"id":"x"}]]})",
         [](const CompanionState& s) {
             // The object inside the nested array is not picked up either; only direct items of
             // the list count.
             ASSERT_EQ(s.trainers.size(), 1u);
             EXPECT_EQ(s.trainers[0].id, QStringLiteral("AA:01"));
         }},
        {"booleans count only when exactly true",
         R"({"canStart":"true","running":1,"paused":"yes","scanning":true,"connecting":null,"saving":false})",
         [](const CompanionState& s) {
             // Neither the text "true" nor the number 1 is converted.
             EXPECT_FALSE(s.canStart);
             EXPECT_FALSE(s.running);
             EXPECT_FALSE(s.paused);
             EXPECT_TRUE(s.scanning);
             EXPECT_FALSE(s.connecting);
             EXPECT_FALSE(s.saving);
         }},
        {"ids and the pairing error are text or none",
         R"({"selectedTrainerId":7,"selectedStrapId":null,"pairError":{"m":"x"}})",
         [](const CompanionState& s) {
             // A selected id of 7 is dropped, unlike the id of a list entry, where 5 becomes the
             // text "5".
             EXPECT_EQ(s.selectedTrainerId, std::nullopt);
             EXPECT_EQ(s.selectedStrapId, std::nullopt);
             EXPECT_EQ(s.pairError, std::nullopt);
         }},
        {"a name that is not text shows its text form, a missing meta reads as empty",
         R"({"workouts":[{"id":"a","name":42,"kind":"catalog"}],"routes":[{"id":5,"name":"R"}]})",
         [](const CompanionState& s) {
             ASSERT_EQ(s.workouts.size(), 1u);
             EXPECT_EQ(s.workouts[0].name, QStringLiteral("42"));
             EXPECT_EQ(s.workouts[0].meta, QString());
             ASSERT_EQ(s.routes.size(), 1u);
             EXPECT_EQ(s.routes[0].id, QStringLiteral("5"));
         }},
        {"a huge step index is clamped and indexes no step",
         R"({"mode":"workout","stepIndex":1e300,"steps":[{"label":"a","seconds":60}]})",
         [](const CompanionState& s) { EXPECT_EQ(s.stepIndex, std::numeric_limits<int>::max()); }},
        {"a negative step index stays negative", R"({"stepIndex":-1})",
         [](const CompanionState& s) { EXPECT_EQ(s.stepIndex, -1); }},
        {"a fractional step index is cut", R"({"stepIndex":2.9})",
         [](const CompanionState& s) { EXPECT_EQ(s.stepIndex, 2); }},
        {"a step index as text is no index", R"({"stepIndex":"2"})",
         [](const CompanionState& s) { EXPECT_EQ(s.stepIndex, std::nullopt); }},
        {"numbers of any JSON kind", R"({"power":187.6,"cadence":18446744073709551615,"ergBias":-5})",
         [](const CompanionState& s) {
             EXPECT_EQ(s.power, 187.6);
             // The input is 2^64 - 1, about 1.8e19. Passing through a signed 64-bit integer would
             // wrap it or cap it near 9.2e18, and the comparison would fail.
             EXPECT_GT(*s.cadence, 1e19);
             EXPECT_EQ(s.ergBias, -5.0);
         }},
        {"step fields of the wrong kind fall back",
         R"({"steps":[{"label":5,"seconds":"60","watts":149.5,"wattsEnd":"150"},{"seconds":-1e300}]})",
         [](const CompanionState& s) {
             ASSERT_EQ(s.steps.size(), 2u);
             // Unlike a workout's name, a numeric label is not turned into text. Seconds given as
             // text fall back to 0 and end watts to none, while 149.5 W is rounded to 150, not cut
             // as a step index is.
             EXPECT_EQ(s.steps[0], (CompanionState::StepEntry{QString(), 0, 150, std::nullopt}));
             // Far outside the 64-bit range, so the value is held at the lowest integer;
             // converting such a double directly would be undefined behaviour.
             EXPECT_EQ(s.steps[1].seconds, std::numeric_limits<std::int64_t>::min());
         }},
        {"an unknown mode is kept as it came", R"({"mode":"trackstand","title":"T"})",
         [](const CompanionState& s) {
             // The reader does not replace a mode it does not know, and the other keys are still
             // read.
             EXPECT_EQ(s.mode, QStringLiteral("trackstand"));
             EXPECT_EQ(s.title, QStringLiteral("T"));
         }},
        {"a mode that is not text is no mode", R"({"mode":1})",
         [](const CompanionState& s) { EXPECT_EQ(s.mode, QString()); }},
        {"not an object reads as no keys", R"([1,2])", [](const CompanionState& s) { EXPECT_EQ(s, CompanionState{}); }},
    };
    for (const MalformedCase& c : cases) {
        // Adds the case name to failures reported inside the check, whose own line would not tell
        // which text was read.
        SCOPED_TRACE(c.name);
        c.check(readText(c.text));
    }
}

} // namespace
