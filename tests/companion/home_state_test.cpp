/*
 * Checks the JSON that toJson() builds from a HomeState, both as complete golden texts and part by
 * part. Small builders make devices and workouts with just the fields that matter, and the tests
 * pass them to toJson() or straight to plannedWorkoutEntry(), catalogWorkoutEntry() and
 * deviceEntries(). The golden texts fix key order, wording and which keys disappear when unset,
 * while the case tables walk the edges of minute rounding, list limits and text lengths. Planned
 * and catalogue workouts round their minutes by different rules, so a change to one must not be
 * carried over to the other.
 */
#include "companion/home_state.h"

#include "core/json_read.h"
#include "domain/workout_catalog.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The device handle stays null because these tests look only at id, name, signal and kinds.
// `kinds` is a set of flags, so one device can count as both trainer and strap.
DiscoveredDevice device(const QString& id, const QString& name, int rssi, BleDeviceKinds kinds)
{
    return DiscoveredDevice{.device = nullptr, .id = id, .name = name, .rssi = rssi, .kinds = kinds};
}

// Each duration becomes one flat step at 0.6 of FTP, in the order given. An empty list gives a
// workout without steps, which the rounding cases rely on.
Workout workoutOf(const QString& name, std::initializer_list<Micros> durations)
{
    Workout workout{.name = name};
    for (const Micros d : durations)
        workout.intervals.push_back(WorkoutInterval{.duration = d, .startFtp = 0.6, .endFtp = 0.6});
    return workout;
}

// The message with its workout list cut to its first `n` entries, in place, so a golden text stays short.
std::string withFirstWorkouts(Json json, size_t n)
{
    // `json` is a copy, so the erase leaves the caller's message alone. `n` must not exceed the
    // number of workouts, or the iterator would pass the end of the array.
    Json& workouts = json["workouts"];
    workouts.erase(workouts.begin() + std::ptrdiff_t(n), workouts.end());
    return json.dump();
}

TEST(HomeStateTest, GoldenTextWithEveryKey)
{
    HomeState state;
    state.profileName = QStringLiteral("Ana");
    // No total in seconds is set here, so the "10 min" below comes from the single step of 600 s.
    state.planned = {{.id = QStringLiteral("w1"), .workout = workoutOf(QStringLiteral("Umbral del martes"), {600s})}};
    // 12340 m is 12.34 km and appears with one decimal as "12.3 km", ahead of the built-in
    // circuit.
    state.circuit3d = HomeState::Circuit{.name = QStringLiteral("Circuito 3D"), .distanceMeters = 12340.0};
    state.scanning = true;
    // The first device has both kinds and must appear in both lists. The other two appear in one
    // list each, and both lists keep the order given here.
    state.devices = {
        device(QStringLiteral("AA:01"), QStringLiteral("KICKR"), -50,
               BleDeviceKind::Trainer | BleDeviceKind::HeartRate),
        device(QStringLiteral("BB:02"), QStringLiteral("Polar H10"), -60, BleDeviceKind::HeartRate),
        device(QStringLiteral("CC:03"), QStringLiteral("Tacx"), -70, BleDeviceKind::Trainer),
    };
    state.selectedTrainerId = QStringLiteral("AA:01");
    state.selectedStrapId = QStringLiteral("BB:02");
    state.pairError = QStringLiteral("El Bluetooth está apagado.");

    // Comparing dumped text instead of parsed JSON also pins the order of the keys. The cut to 3
    // keeps the one planned workout and the first two of the catalogue.
    EXPECT_EQ(withFirstWorkouts(toJson(state), 3),
              R"({"mode":"home","running":false,"paused":false,"title":"En el menú","profileName":"Ana",)"
              R"("canStart":true,"workouts":[)"
              R"({"id":"plan:w1","name":"Umbral del martes","meta":"10 min","kind":"plan"},)"
              R"({"id":"recovery-30","name":"Recuperación suave","meta":"Recuperación · 30 min","kind":"catalog"},)"
              R"({"id":"endurance-60","name":"Fondo Z2","meta":"Fondo · 60 min","kind":"catalog"}],)"
              R"("routes":[{"id":"circuito-3d","name":"Circuito 3D","meta":"12.3 km"},)"
              R"({"id":"circuito-50","name":"Circuito de prueba · 50 km","meta":"50 km · se repite"}],)"
              R"("simulado":false,"scanning":true,"connecting":false,)"
              R"("trainers":[{"id":"AA:01","name":"KICKR","rssi":-50},{"id":"CC:03","name":"Tacx","rssi":-70}],)"
              R"("straps":[{"id":"AA:01","name":"KICKR","rssi":-50},{"id":"BB:02","name":"Polar H10","rssi":-60}],)"
              R"("selectedTrainerId":"AA:01","selectedStrapId":"BB:02","pairError":"El Bluetooth está apagado."})");
}

TEST(HomeStateTest, GoldenTextWithoutProfileLeavesTheOptionalKeysOut)
{
    HomeState state;
    // The language changes the catalogue's names and categories only: the title and the route stay
    // in Spanish in the expected text. With no profile name, `canStart` is false and the key
    // itself is missing, as are the selected ids and the pairing error.
    state.language = QStringLiteral("en");
    state.connecting = true;
    EXPECT_EQ(withFirstWorkouts(toJson(state), 1),
              R"({"mode":"home","running":false,"paused":false,"title":"En el menú","canStart":false,"workouts":[)"
              R"({"id":"recovery-30","name":"Easy recovery","meta":"Recovery · 30 min","kind":"catalog"}],)"
              R"("routes":[{"id":"circuito-50","name":"Circuito de prueba · 50 km","meta":"50 km · se repite"}],)"
              R"("simulado":false,"scanning":false,"connecting":true,"trainers":[],"straps":[]})");
}

TEST(HomeStateTest, PlannedWorkoutsFirstThenTheWholeCatalogueInOrder)
{
    HomeState state;
    // The ids are deliberately out of alphabetical order, so sorting the planned list would fail
    // the test.
    state.planned = {
        {.id = QStringLiteral("b"), .workout = workoutOf(QStringLiteral("B"), {60s})},
        {.id = QStringLiteral("a"), .workout = workoutOf(QStringLiteral("A"), {60s})},
    };
    const Json workouts = toJson(state)["workouts"];
    // The size is asserted before the entries are indexed, because reading past the end of a const
    // JSON array is undefined.
    ASSERT_EQ(workouts.size(), 2 + workoutCatalog().size());
    EXPECT_EQ(workouts[0]["id"], "plan:b");
    EXPECT_EQ(workouts[1]["id"], "plan:a");
    for (size_t i = 0; i < workoutCatalog().size(); ++i) {
        EXPECT_EQ(workouts[2 + i]["id"], workoutCatalog()[i].id.toStdString()) << i;
        EXPECT_EQ(workouts[2 + i]["kind"], "catalog");
    }
}

TEST(HomeStateTest, PlannedMinutesRoundHalfAwayFromTheServiceTotalOrTheSteps)
{
    // `totalSeconds` is the optional total that comes with a planned workout, and `steps` are the
    // durations used when it is absent.
    struct Case {
        std::optional<std::int64_t> totalSeconds;
        std::initializer_list<Micros> steps;
        const char* meta;
    };
    // Half a minute rounds up: 90 s is 1.5 and gives 2, 89 s is 1.48 and gives 1, 30 s is 0.5 and
    // gives 1. A total of 0 is still a total, so it gives "0 min" even though the steps last 600
    // s.
    const Case cases[] = {
        {90, {600s}, "2 min"}, // the service's total wins over the steps
        {89, {600s}, "1 min"},
        {29, {}, "0 min"},
        {30, {}, "1 min"},
        {0, {600s}, "0 min"},
        {std::nullopt, {60s, 30s}, "2 min"},
        {std::nullopt, {89s}, "1 min"},
        // Whole seconds of the steps: 59.6 s + 30.3 s are 89 s, not 89.9.
        {std::nullopt, {59600ms, 30300ms}, "1 min"},
        {std::nullopt, {}, "0 min"},
    };
    for (const auto& c : cases) {
        const Json entry = plannedWorkoutEntry({.id = QStringLiteral("p"),
                                                .workout = workoutOf(QStringLiteral("P"), c.steps),
                                                .totalSeconds = c.totalSeconds});
        EXPECT_EQ(entry["meta"], c.meta) << c.totalSeconds.value_or(-1);
    }
    // A total at the end of the integer range still gives a count of minutes, never an undefined conversion.
    const std::string huge = plannedWorkoutEntry({.id = QStringLiteral("p"),
                                                  .workout = workoutOf(QStringLiteral("P"), {}),
                                                  .totalSeconds = std::numeric_limits<std::int64_t>::max()})["meta"];
    // The exact quotient is about 153722867280912930. A double of that size moves in steps of 32,
    // so only the leading digits are compared.
    EXPECT_TRUE(huge.starts_with("1537228672809129")) << huge;
    EXPECT_TRUE(huge.ends_with(" min")) << huge;
}

TEST(HomeStateTest, CatalogueMinutesAreRoundedDown)
{
    struct Case {
        Micros total;
        const char* es;
        const char* en;
    };
    // Unfinished minutes are dropped: one microsecond short of an hour is still 59. The planned
    // rule would turn 59 min 59 s into 60.
    const Case cases[] = {
        {59min + 59s, "Tempo · 59 min", "Tempo · 59 min"},
        {3599999999us, "Tempo · 59 min", "Tempo · 59 min"},
        {60min, "Tempo · 60 min", "Tempo · 60 min"},
        {59s, "Tempo · 0 min", "Tempo · 0 min"},
    };
    for (const auto& c : cases) {
        CatalogWorkout workout{.id = QStringLiteral("x"),
                               .category = WorkoutCategory::Tempo,
                               .names = {QStringLiteral("Tempo largo"), QString()}};
        // The total is split over two steps, so the entry has to add them up: the 59 s case is 58
        // s plus 1 s. Every total in the table must therefore be longer than one second.
        workout.intervals = {WorkoutInterval{.duration = c.total - 1s, .startFtp = 0.8, .endFtp = 0.8},
                             WorkoutInterval{.duration = 1s, .startFtp = 0.8, .endFtp = 0.8}};
        EXPECT_EQ(catalogWorkoutEntry(workout, u"es")["meta"], c.es);
        EXPECT_EQ(catalogWorkoutEntry(workout, u"en")["meta"], c.en);
        // The second name is the English one. It is empty here, so the entry falls back to the
        // first instead of sending a blank name.
        EXPECT_EQ(catalogWorkoutEntry(workout, u"en")["name"], "Tempo largo") << "no English name: Spanish";
    }
    const CatalogWorkout* sweetspot = findCatalogWorkout(QStringLiteral("sweetspot-3x12"));
    ASSERT_NE(sweetspot, nullptr);
    EXPECT_EQ(catalogWorkoutEntry(*sweetspot, u"en").dump(),
              R"({"id":"sweetspot-3x12","name":"Sweet Spot 3×12","meta":"Sweet spot · 66 min","kind":"catalog"})");
}

TEST(HomeStateTest, DeviceListsTakeTheFirstSixteenOfEachKindAndDropLongIds)
{
    const QString id80(80, QLatin1Char('i'));
    const QString id81(81, QLatin1Char('i'));
    // `longIdAt` is the position of the trainer that gets the 81-character id, and `lastId` is the
    // id expected at the end of the resulting list.
    struct Case {
        const char* what;
        int trainers;
        int longIdAt; // -1: none
        int expected;
        QString lastId;
    };
    // The list is cut to sixteen before long ids are dropped, so a dropped entry is not replaced.
    // With seventeen trainers and the fourth too long, t0 to t15 are taken, one falls out, 15
    // remain and t16 never moves up. When the seventeenth is the long one, it was already cut and
    // all 16 remain.
    const Case cases[] = {
        {"sixteen", 16, -1, 16, QStringLiteral("t15")},
        {"seventeen", 17, -1, 16, QStringLiteral("t15")},
        {"seventeen, the fourth with 81 characters", 17, 3, 15, QStringLiteral("t15")},
        {"seventeen, the last of sixteen with 81 characters", 17, 15, 15, QStringLiteral("t14")},
        {"seventeen, the seventeenth with 81 characters", 17, 16, 16, QStringLiteral("t15")},
    };
    for (const auto& c : cases) {
        QList<DiscoveredDevice> devices;
        // Bands between the trainers take no place among the sixteen trainers.
        devices.append(device(QStringLiteral("hr"), QStringLiteral("Band"), -40, BleDeviceKind::HeartRate));
        for (int i = 0; i < c.trainers; ++i) {
            // A `longIdAt` of -1 matches no index, so every trainer then gets its short id.
            const QString id = i == c.longIdAt ? id81 : QStringLiteral("t%1").arg(i);
            devices.append(device(id, QStringLiteral("Trainer"), -50 - i, BleDeviceKind::Trainer));
            devices.append(
                device(QStringLiteral("h%1").arg(i), QStringLiteral("Band"), -50 - i, BleDeviceKind::HeartRate));
        }
        const Json trainers = deviceEntries(devices, BleDeviceKind::Trainer);
        ASSERT_EQ(int(trainers.size()), c.expected) << c.what;
        EXPECT_EQ(trainers.back()["id"], c.lastId.toStdString()) << c.what;
        for (const Json& entry : trainers)
            EXPECT_NE(entry["id"], id81.toStdString()) << c.what;
        // There are one more bands than trainers, 17 or 18 in all, so this list reaches the limit
        // in every case.
        EXPECT_EQ(deviceEntries(devices, BleDeviceKind::HeartRate).size(), 16u) << c.what;
    }

    // Length is handled differently per field: an id over 80 characters drops the whole device,
    // since a shortened id would no longer match it, while a name is only cut to 80.
    const QList<DiscoveredDevice> named{
        device(id80, QString(100, QLatin1Char('n')), -30, BleDeviceKind::Trainer),
    };
    const Json entry = deviceEntries(named, BleDeviceKind::Trainer).at(0);
    EXPECT_EQ(entry["id"], id80.toStdString()) << "80 characters are allowed";
    EXPECT_EQ(entry["name"], std::string(80, 'n'));
}

TEST(HomeStateTest, PairErrorIsCutToItsFirst120Characters)
{
    struct Case {
        QString error;
        QString sent;
    };
    // The two letters show which end survives: only the leading 120 may be left, without a single
    // b.
    const QString long200 = QString(120, QLatin1Char('a')) + QString(80, QLatin1Char('b'));
    const Case cases[] = {
        {long200, QString(120, QLatin1Char('a'))},
        {QString(120, QLatin1Char('c')), QString(120, QLatin1Char('c'))},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        HomeState state;
        state.pairError = c.error;
        // An error set to an empty text is still sent, as an empty text. That differs from leaving
        // the field unset, which omits the key as in the golden text without a profile.
        EXPECT_EQ(toJson(state)["pairError"], c.sent.toStdString());
    }
}

} // namespace
