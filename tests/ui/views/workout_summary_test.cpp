/*
 * Checks the figures and zone rows that summarizeWorkout derives from a list of steps, and the
 * zone names the summary uses. Steps are built as fractions of FTP, run through the summary as a
 * table of cases, and the texts are compared as they would be shown. The name test then sets the
 * summary's own spelling against the shared one.
 */
#include "ui/views/workout_summary.h"

#include "ui/views/workout_zone.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono;

namespace {

WorkoutInterval step(Micros length, double from, double to)
{
    return {.duration = length, .startFtp = from, .endFtp = to};
}

TEST(WorkoutSummaryTest, FiguresAndZoneRowsHardestFirst)
{
    struct Row {
        QString name;
        double fraction;
        QString time;
    };
    struct Case {
        const char* name;
        std::vector<WorkoutInterval> steps;
        QString duration;
        QString intensity;
        QString tss;
        std::vector<Row> rows;
    };
    // Intensity is the root mean square over time and TSS is hours times its square times 100. For
    // 30 s at 0.5 and 30 s at 1.2 that is sqrt((0.25 + 1.44) / 2) = 0.92, and 0.845 * 100 / 60 =
    // 1.4, shown as "1". The 65 min ramp from 0.5 to 0.7 counts as 0.6: 65 / 60 * 0.36 * 100 = 39.
    const Case cases[] = {
        {"one 20 min step at 0.6",
         {step(minutes{20}, 0.6, 0.6)},
         QStringLiteral("20:00"),
         QStringLiteral("0.60"),
         QStringLiteral("12"),
         {{QStringLiteral("Resistencia"), 1.0, QStringLiteral("20:00")}}},
        {"30 s at 0.5 and 30 s at 1.2",
         {step(seconds{30}, 0.5, 0.5), step(seconds{30}, 1.2, 1.2)},
         QStringLiteral("01:00"),
         QStringLiteral("0.92"),
         QStringLiteral("1"),
         {{QStringLiteral("VO2max"), 0.5, QStringLiteral("00:30")},
          {QStringLiteral("Recuperación"), 0.5, QStringLiteral("00:30")}}},
        {"a ramp counts by its mean",
         {step(minutes{65}, 0.5, 0.7)},
         QStringLiteral("1:05:00"),
         QStringLiteral("0.60"),
         QStringLiteral("39"),
         {{QStringLiteral("Resistencia"), 1.0, QStringLiteral("1:05:00")}}},
        {"every zone",
         {step(minutes{1}, 0.4, 0.4), step(minutes{1}, 0.66, 0.66), step(minutes{1}, 0.82, 0.82),
          step(minutes{1}, 0.96, 0.96), step(minutes{1}, 1.2, 1.2)},
         QStringLiteral("05:00"),
         QString(),
         QString(),
         {{QStringLiteral("VO2max"), 0.2, QStringLiteral("01:00")},
          {QStringLiteral("Umbral"), 0.2, QStringLiteral("01:00")},
          {QStringLiteral("Tempo"), 0.2, QStringLiteral("01:00")},
          {QStringLiteral("Resistencia"), 0.2, QStringLiteral("01:00")},
          {QStringLiteral("Recuperación"), 0.2, QStringLiteral("01:00")}}},
        {"no duration", {}, QStringLiteral("00:00"), QStringLiteral("0.00"), QStringLiteral("0"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkoutSummary summary = summarizeWorkout(Workout{.name = QStringLiteral("W"), .intervals = c.steps});
        EXPECT_EQ(summary.name, QStringLiteral("W"));
        EXPECT_EQ(summary.duration, c.duration);
        // A case with no expected intensity, such as the one for the five zones, skips both
        // figures and checks just the duration and rows.
        if (!c.intensity.isEmpty()) {
            EXPECT_EQ(summary.intensityFactor, c.intensity);
            EXPECT_EQ(summary.tss, c.tss);
        }
        // Has to be an ASSERT: the loop below indexes both lists by the expected size, so a
        // shorter result would be read past its end.
        ASSERT_EQ(summary.zones.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(summary.zones[i].name, c.rows[i].name);
            EXPECT_DOUBLE_EQ(summary.zones[i].fraction, c.rows[i].fraction);
            EXPECT_EQ(summary.zones[i].time, c.rows[i].time);
            EXPECT_EQ(summary.zones[i].color, workoutZoneColor(summary.zones[i].zone));
        }
    }
}

TEST(WorkoutSummaryTest, TheTopZoneIsSpelledWithoutTheAccentOnlyHere)
{
    EXPECT_EQ(summaryZoneName(4), QStringLiteral("VO2max"));
    EXPECT_EQ(workoutZoneName(4), QStringLiteral("VO2máx"));
    // Zones 0 to 3 must read the same in both places.
    for (int zone = 0; zone < 4; ++zone)
        EXPECT_EQ(summaryZoneName(zone), workoutZoneName(zone));
}

} // namespace
