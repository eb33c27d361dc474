/*
 * Pins the JSON sent for a structured workout, from the idle state through riding and pausing to
 * the finished ride. One three-step workout serves most tests, and its steps text is shared by the
 * golden comparisons. toJson works out the current step from the elapsed time, while stepEntries
 * lists the plan in watts from the rider's FTP. The tables check which keys appear in which runner
 * state and how watts are rounded and capped. DoneRideState has its own, shorter form with the
 * mode "done".
 */
#include "companion/workout_state.h"

#include "core/json_read.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The steps start at 0, 600 and 1500 s and end at 1800 s, which the elapsed times below rely on.
// The first is a ramp, the second has a label and a target cadence, and the third has no label.
Workout threshold()
{
    return Workout{
        .name = QStringLiteral("Umbral 2×15"),
        .intervals = {
            {.duration = 600s, .startFtp = 0.5, .endFtp = 0.75, .label = QStringLiteral("Calentamiento")},
            {.duration = 900s, .startFtp = 0.95, .endFtp = 0.95, .label = QStringLiteral("Umbral"), .cadence = 90},
            {.duration = 300s, .startFtp = 0.5, .endFtp = 0.5},
        },
    };
}

// At 200 W FTP, 0.5 gives 100 W, 0.75 gives 150 W and 0.95 gives 190 W. Only the ramp carries
// wattsEnd, and the target cadence of the second step is not sent. The text also closes the outer
// object, so it has to be joined on last.
const char* const kThresholdSteps = R"("steps":[{"label":"Calentamiento","seconds":600,"watts":100,"wattsEnd":150},)"
                                    R"({"label":"Umbral","seconds":900,"watts":190},)"
                                    R"({"label":"","seconds":300,"watts":100}]})";

TEST(WorkoutStateTest, GoldenTextWhileRiding)
{
    // At 754.9 s the second step is current, since it runs from 600 to 1500 s. That leaves 745.1
    // s, sent as 745; subtracting the already rounded 754 would give 746. The bias 1.05 is sent as
    // 105 percent, and the cadence 91 is the reading, not the step's target of 90.
    const WorkoutRideState state{
        .state = RunnerState::Running,
        .elapsed = 754900ms,
        .workout = threshold(),
        .ftpWatts = 200,
        .bias = 1.05,
        .latest = {.power = 187, .cadence = 91, .speedKmh = 32.5},
        .distanceMeters = 5432.5,
    };
    EXPECT_EQ(toJson(state).dump(),
              std::string(R"({"mode":"workout","running":true,"paused":false,"idle":false,"elapsedSeconds":754,)"
                          R"("title":"Umbral 2×15","stepLabel":"Umbral","stepIndex":1,"stepCount":3,)"
                          R"("remainingStepSeconds":745,"ergBias":105,"power":187,"cadence":91,"speedKmh":32.5,)"
                          R"("distanceMeters":5432.5,)")
                  + kThresholdSteps);
}

TEST(WorkoutStateTest, GoldenTextBeforeTheStartHasNoReadingsButEveryStep)
{
    // The state and the elapsed time keep their defaults, which stand for an idle runner at zero.
    // The first step is already reported as current with its full 600 s, so a client can show what
    // comes first.
    const WorkoutRideState state{
        .workout = threshold(),
        .ftpWatts = 200,
        // Readings of a trainer that is already pedalled stay out while idle.
        .latest = {.power = 120, .cadence = 80, .speedKmh = 20.0, .heartRate = 100},
        .distanceMeters = 10.0,
    };
    EXPECT_EQ(toJson(state).dump(),
              std::string(R"({"mode":"workout","running":false,"paused":false,"idle":true,"elapsedSeconds":0,)"
                          R"("title":"Umbral 2×15","stepLabel":"Calentamiento","stepIndex":0,"stepCount":3,)"
                          R"("remainingStepSeconds":600,"ergBias":100,)")
                  + kThresholdSteps);
}

TEST(WorkoutStateTest, KeysByClockAndReadings)
{
    struct Case {
        const char* what;
        RunnerState runner;
        Micros elapsed;
        TrainerMetrics latest;
        // Presence is tested apart from the value, because a key holding null still counts as
        // present.
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::int64_t remaining;
    };
    // A boundary belongs to the step that begins there: at 1500 s the third step is current with
    // all its 300 s left. At 1800 s and beyond no step is current, so stepIndex and stepLabel
    // vanish and the remaining time stays at 0 instead of going negative. The paused case at 100 s
    // has 600 - 100 = 500 s left.
    const Case cases[] = {
        {"paused without speed: null speed",
         RunnerState::Paused,
         100s,
         {.heartRate = 140},
         {"heartRate", "speedKmh", "distanceMeters", "stepIndex", "stepLabel"},
         {"power", "cadence"},
         500},
        {"a step without a label",
         RunnerState::Running,
         1500s,
         {},
         {"stepIndex", "speedKmh", "distanceMeters"},
         {"stepLabel", "power", "cadence", "heartRate"},
         300},
        {"past the last step",
         RunnerState::Finished,
         1800s,
         {.power = 10},
         {"power", "speedKmh"},
         {"stepIndex", "stepLabel"},
         0},
        {"far past the last step", RunnerState::Running, 5000s, {}, {}, {"stepIndex", "stepLabel"}, 0},
        {"idle",
         RunnerState::Idle,
         0s,
         {.power = 10},
         {"stepIndex"},
         {"power", "cadence", "heartRate", "speedKmh", "distanceMeters"},
         600},
    };
    for (const auto& c : cases) {
        const Json json = toJson(WorkoutRideState{
            .state = c.runner, .elapsed = c.elapsed, .workout = threshold(), .ftpWatts = 200, .latest = c.latest});
        for (const auto& key : c.present)
            EXPECT_TRUE(json.contains(key)) << c.what << ": " << key;
        for (const auto& key : c.absent)
            EXPECT_FALSE(json.contains(key)) << c.what << ": " << key;
        // The remaining time is sent in every case of the table, even where no step is current.
        EXPECT_EQ(json["remainingStepSeconds"], c.remaining) << c.what;
        EXPECT_EQ(json["steps"].size(), 3u) << c.what;
        EXPECT_EQ(json["running"], c.runner == RunnerState::Running) << c.what;
        EXPECT_EQ(json["paused"], c.runner == RunnerState::Paused) << c.what;
        EXPECT_EQ(json["idle"], c.runner == RunnerState::Idle) << c.what;
    }
    // While paused, an unknown speed is an explicit null, unlike power or cadence, which are left
    // out. The distance is compared as text because the number 0 would also equal 0.0 and hide a
    // change from decimal to integer form.
    const Json paused = toJson(WorkoutRideState{.state = RunnerState::Paused, .workout = threshold()});
    EXPECT_TRUE(paused["speedKmh"].is_null());
    EXPECT_EQ(paused["distanceMeters"].dump(), "0.0");
}

TEST(WorkoutStateTest, StepWattsForSteadyStepsAndRamps)
{
    struct Case {
        double startFtp;
        double endFtp;
        int ftp;
        const char* entry;
    };
    // Equal ends give a single watts value; differing ends add wattsEnd, whether the ramp rises or
    // falls. With 201 W FTP, 1.5 gives 301.5 and so 302. The huge factor must stop at the largest
    // 32-bit int, since converting an out-of-range double to int is undefined.
    const Case cases[] = {
        {0.75, 0.75, 200, R"({"label":"","seconds":60,"watts":150})"},
        {0.5, 0.75, 200, R"({"label":"","seconds":60,"watts":100,"wattsEnd":150})"},
        {0.75, 0.5, 200, R"({"label":"","seconds":60,"watts":150,"wattsEnd":100})"},
        {0.5, 0.5, 201, R"({"label":"","seconds":60,"watts":101})"}, // 100.5: half away from zero
        {0.5, 1.5, 201, R"({"label":"","seconds":60,"watts":101,"wattsEnd":302})"},
        {1e300, 1e300, 200, R"({"label":"","seconds":60,"watts":2147483647})"},
    };
    for (const auto& c : cases) {
        const Workout workout{.intervals = {{.duration = 60s, .startFtp = c.startFtp, .endFtp = c.endFtp}}};
        EXPECT_EQ(stepEntries(workout, c.ftp).at(0).dump(), c.entry);
    }
    // The intensity bias leaves the step watts as planned.
    const Json biased = toJson(WorkoutRideState{.workout = threshold(), .ftpWatts = 200, .bias = 1.5});
    // The second step stays at 0.95 × 200 = 190 W; with the bias applied it would be 285 W.
    EXPECT_EQ(biased["ergBias"], 150);
    EXPECT_EQ(biased["steps"][1]["watts"], 190);
}

TEST(WorkoutStateTest, LongLabelIsCutInTheStepsButSentWholeAsTheCurrentStep)
{
    const QString label(100, QLatin1Char('x'));
    const Workout workout{.name = QStringLiteral("W"),
                          .intervals = {{.duration = 90900ms, .startFtp = 0.6, .endFtp = 0.6, .label = label}}};
    // The elapsed time is left at its default, so the step still has its full 90.9 s to go, and
    // both the step length and the remaining time come out as 90.
    const Json json = toJson(WorkoutRideState{.state = RunnerState::Running, .workout = workout, .ftpWatts = 200});
    EXPECT_EQ(json["stepLabel"], std::string(100, 'x'));
    EXPECT_EQ(json["steps"][0]["label"], std::string(80, 'x'));
    EXPECT_EQ(json["steps"][0]["seconds"], 90) << "whole seconds, rounded down";
    EXPECT_EQ(json["remainingStepSeconds"], 90);
}

TEST(WorkoutStateTest, GoldenTextsOfTheFinishedRide)
{
    // The 1800.999 s are cut to 1800, not rounded up to 1801. The finished form has no idle key
    // and sends the average power under the same "power" key as a live reading.
    const DoneRideState saved{
        .title = QStringLiteral("Umbral 2×15"),
        .movingTime = 1800999ms,
        .distanceMeters = 15000.5,
        .averagePower = 201,
        .saving = true,
        .empty = false,
    };
    EXPECT_EQ(toJson(saved).dump(),
              R"({"mode":"done","running":false,"paused":false,"title":"Umbral 2×15","elapsedSeconds":1800,)"
              R"("distanceMeters":15000.5,"power":201,"saving":true,"empty":false})");

    // Only the title is set: with no average power the key is left out, and the defaults report an
    // empty ride that is not being saved.
    const DoneRideState empty{.title = QStringLiteral("Umbral 2×15")};
    EXPECT_EQ(toJson(empty).dump(),
              R"({"mode":"done","running":false,"paused":false,"title":"Umbral 2×15","elapsedSeconds":0,)"
              R"("distanceMeters":0.0,"saving":false,"empty":true})");
}

} // namespace
