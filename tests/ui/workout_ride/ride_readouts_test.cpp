/*
 * Tests the functions that turn ride values into the texts, colours and correction hints shown
 * during a workout. Nothing is drawn and no time passes: a test builds readings, steps or a
 * RideViewState by hand and compares the result with the expected display. The tables sit mostly
 * on the edges, where a tolerance ends, a value is missing or a number is rounded.
 */
#include "render_output.h"
#include "ui/kit/theme.h"
#include "ui/workout_ride/ride_readouts.h"
#include "ui/workout_ride/ride_view_state.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// An empty text stands for no label.
std::optional<QString> labelOf(const QString& label)
{
    // Lets the step helper take a plain string with a default, while the interval still gets a
    // real nullopt for "no label".
    return label.isEmpty() ? std::nullopt : std::optional<QString>(label);
}

// Start and end are fractions of FTP. Label and cadence default to absent, so a short call gives a
// step without either.
WorkoutInterval step(Micros d, double start, double end, const QString& label = {}, std::optional<int> cadence = {})
{
    return WorkoutInterval{
        .duration = d, .startFtp = start, .endFtp = end, .label = labelOf(label), .cadence = cadence};
}

const QColor kBlue = QColor::fromRgba(kBelowTargetBlue);
const QColor kAmber = QColor::fromRgba(kAboveTargetAmber);

TEST(RideReadouts, PowerAgainstItsTarget)
{
    struct Case {
        std::optional<int> power;
        int target;
        const char* value;
        const char* caption;
        Correction correction;
    };
    // At 200 W a difference of 10 is still in band and 11 is not; at 500 W 14 passes and 16 does
    // not, so the band grows with the target. A missing reading is counted as 0 in the caption,
    // giving -200, but asks for no correction. With target 0 there is no difference to show.
    const Case cases[] = {
        {206, 200, "206", "WATTS +6", Correction::None},    {211, 200, "211", "WATTS +11", Correction::Down},
        {210, 200, "210", "WATTS +10", Correction::None},   {189, 200, "189", "WATTS -11", Correction::Up},
        {190, 200, "190", "WATTS -10", Correction::None},   {514, 500, "514", "WATTS +14", Correction::None},
        {516, 500, "516", "WATTS +16", Correction::Down},   {std::nullopt, 200, "--", "WATTS -200", Correction::None},
        {200, 200, "200", "WATTS", Correction::None},       {120, 0, "120", "WATTS", Correction::None},
        {std::nullopt, 0, "--", "WATTS", Correction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " on " << c.target);
        const Readout r = powerReadout(c.power, c.target);
        EXPECT_EQ(r.value, QString::fromUtf8(c.value));
        EXPECT_EQ(r.caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(r.correction, c.correction);
    }
    // The colour follows the correction: amber above the band, blue below it. Inside the band or
    // without a target there is none, which leaves the choice to the caller.
    EXPECT_EQ(powerReadout(211, 200).color(), kAmber);
    EXPECT_EQ(powerReadout(150, 200).color(), kBlue);
    EXPECT_EQ(powerReadout(206, 200).color(), std::nullopt);
    EXPECT_EQ(powerReadout(120, 0).color(), std::nullopt);
}

TEST(RideReadouts, CadenceAgainstTheStepsTarget)
{
    struct Case {
        std::optional<int> cadence;
        std::optional<int> target;
        const char* value;
        const char* caption;
        Correction correction;
    };
    // For a target of 90, 86 to 94 is in band and a difference of 5 already asks for a change. A
    // target of 0 is still written in the caption but never corrected, as 60 against 0 shows, and
    // neither is a missing cadence.
    const Case cases[] = {
        {86, 90, "86", "RPM · OBJ 90", Correction::None},  {85, 90, "85", "RPM · OBJ 90", Correction::Up},
        {95, 90, "95", "RPM · OBJ 90", Correction::Down},  {94, 90, "94", "RPM · OBJ 90", Correction::None},
        {60, std::nullopt, "60", "RPM", Correction::None}, {std::nullopt, 90, "--", "RPM · OBJ 90", Correction::None},
        {60, 0, "60", "RPM · OBJ 0", Correction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Readout r = cadenceReadout(c.cadence, c.target);
        EXPECT_EQ(r.value, QString::fromUtf8(c.value));
        EXPECT_EQ(r.caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(r.correction, c.correction);
    }
}

TEST(RideReadouts, OneCadenceStepAnywhereShowsTheBigCadenceReadout)
{
    EXPECT_FALSE(anyCadenceTarget(Workout{.intervals = {step(60s, 0.5, 0.5), step(60s, 1.0, 1.0)}}));
    // Here just the second step has a cadence, so looking at the first step alone would not be
    // enough.
    EXPECT_TRUE(anyCadenceTarget(Workout{.intervals = {step(60s, 0.5, 0.5), step(60s, 1.0, 1.0, {}, 95)}}));
}

TEST(RideReadouts, TheClustersAverageCountsASkipsZerosAndPassesOverGaps)
{
    EXPECT_EQ(clusterAveragePower({}), std::nullopt);
    // A trace made of gaps has no average, which must stay distinct from an average of 0 W.
    EXPECT_EQ(clusterAveragePower({TracePoint{.elapsed = 1s}}), std::nullopt);
    const std::vector<TracePoint> trace = {
        {.elapsed = 1s, .power = 200},
        {.elapsed = 2s, .power = 201},
        {.elapsed = 3s},
        {.elapsed = 4s, .power = 0},
    };
    // (200 + 201 + 0) / 3 = 133.67
    EXPECT_EQ(clusterAveragePower(trace), 134);
    // 201 / 2 = 100.5 rounds up to 101, so the sum must not be divided as integers.
    EXPECT_EQ(clusterAveragePower({{.elapsed = 1s, .power = 100}, {.elapsed = 2s, .power = 101}}), 101);
}

// A running state whose workout consists of this one step. The target is passed in and not derived
// from the step, so the tests can see that the sign shows the watts of the state.
RideViewState withStep(const WorkoutInterval& s, Micros left, int target)
{
    RideViewState state;
    state.state = RunnerState::Running;
    state.workout = Workout{.intervals = {s}};
    state.step = s;
    state.stepIndex = 0;
    state.remainingInStep = left;
    state.targetWatts = target;
    return state;
}

TEST(RideReadouts, TheStepSign)
{
    const Theme theme;
    struct Case {
        const char* name;
        RideViewState state;
        const char* title;
        const char* target;
        QColor color;
    };
    // Past the last step there is no current step, though the workout still has its three
    // intervals. The idle copy differs in nothing but its runner state, so that state alone must
    // change the title.
    RideViewState finished;
    finished.state = RunnerState::Finished;
    finished.workout = Workout{.intervals = {step(60s, 0.5, 0.5), step(60s, 0.5, 0.5), step(60s, 0.5, 0.5)}};
    RideViewState idlePast = finished;
    idlePast.state = RunnerState::Idle;
    // Without a label the title is the zone name in capitals. A ramp is named by its top: 0.5 to
    // 0.8 gives the zone of 0.8 and not that of its mean, 0.65. A label replaces the zone name but
    // the colour still comes from the zone.
    const Case cases[] = {
        {"unlabelled threshold", withStep(step(60s, 0.95, 0.95), 60s, 190), "UMBRAL", "Objetivo 190 W",
         QColor::fromRgba(0xFFFFD166)},
        {"ramp takes its top", withStep(step(60s, 0.5, 0.8), 60s, 100), "TEMPO", "Objetivo 100 W",
         QColor::fromRgba(0xFF2ECC71)},
        {"label and cadence", withStep(step(60s, 1.1, 1.1, QStringLiteral("Subida"), 95), 60s, 231), "SUBIDA",
         "Objetivo 231 W · 95 rpm", QColor::fromRgba(0xFFE74C3C)},
        {"finished", finished, "TERMINADO", "3 bloques por delante", theme.onSurfaceVariant},
        {"past the end, not finished", idlePast, "LISTO PARA EMPEZAR", "3 bloques por delante", theme.onSurfaceVariant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TargetSignFrame f = targetSignFrame(c.state, theme);
        EXPECT_EQ(f.title, QString::fromUtf8(c.title));
        EXPECT_EQ(f.target, QString::fromUtf8(c.target));
        EXPECT_EQ(f.color, c.color);
        EXPECT_EQ(f.hasStep, c.state.step.has_value());
    }
}

TEST(RideReadouts, TheSignsTimeRowAndBar)
{
    struct Case {
        Micros duration;
        Micros left;
        const char* ridden;
        const char* remaining;
        double progress;
    };
    // Ridden time is duration minus time left: 300 - 225 = 75 s, so "01:15" and 75 / 300 = 0.25.
    // The 999 microsecond step checks the lower edge, where progress must be 0.0 and not 499 /
    // 999. From one hour on the format gains an hours field.
    const Case cases[] = {
        {300s, 300s, "00:00", "-05:00", 0.0},       {300s, 225s, "01:15", "-03:45", 0.25},
        {300s, 0s, "05:00", "-00:00", 1.0},         {Micros{999}, Micros{500}, "00:00", "-00:00", 0.0},
        {7200s, 3600s, "1:00:00", "-1:00:00", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ridden);
        const TargetSignFrame f = targetSignFrame(withStep(step(c.duration, 0.5, 0.5), c.left, 100), Theme{});
        EXPECT_EQ(f.ridden, QString::fromUtf8(c.ridden));
        EXPECT_EQ(f.left, QString::fromUtf8(c.remaining));
        EXPECT_DOUBLE_EQ(f.progress, c.progress);
    }
}

TEST(RideReadouts, TelemetryAndIntensity)
{
    RideViewState state;
    // In a fresh state distance reads as zero, while a speed that was never received reads as
    // "--".
    EXPECT_EQ(telemetryTexts(state),
              (TelemetryTexts{QStringLiteral("00:00"), QStringLiteral("0"), QStringLiteral("--")}));
    // 3725 s is 1 h, 2 min and 5 s. Both 1234.5 and 31.25 are exact in binary, so they are true
    // halves and show that the texts round up, to 1235 and 31.3.
    state.elapsed = 3725s;
    state.distanceMeters = 1234.5;
    state.latest.speedKmh = 31.25;
    EXPECT_EQ(telemetryTexts(state),
              (TelemetryTexts{QStringLiteral("1:02:05"), QStringLiteral("1235"), QStringLiteral("31.3")}));

    const Theme theme;
    EXPECT_EQ(intensityText(95), QStringLiteral("95%"));
    // White marks the unchanged 100 percent; a shift in either direction gets the primary colour.
    EXPECT_EQ(intensityColor(100, theme), QColor(Qt::white));
    EXPECT_EQ(intensityColor(95, theme), theme.primary);
    EXPECT_EQ(intensityColor(105, theme), theme.primary);
}

TEST(RideReadouts, TheTopControlsOfEachState)
{
    EXPECT_EQ(topControlsMode(RunnerState::Idle, false), TopControlsMode::Start);
    EXPECT_EQ(topControlsMode(RunnerState::Running, false), TopControlsMode::Pause);
    EXPECT_EQ(topControlsMode(RunnerState::Paused, false), TopControlsMode::Resume);
    EXPECT_EQ(topControlsMode(RunnerState::Finished, false), TopControlsMode::Locked);
    // Releasing the trainer takes the runner back to idle; its "Empezar" must not start the workout again.
    EXPECT_EQ(topControlsMode(RunnerState::Idle, true), TopControlsMode::Locked);
}

} // namespace
