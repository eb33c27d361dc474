/*
 * Pins down the workout catalogue as data: which workouts exist, in what order, how long they last
 * and what they say in each language. Entries are reached by position or through
 * findCatalogWorkout, and toWorkout turns an entry into a Workout with its texts in the asked
 * language, which is how totals and labels are checked. The expected values are spelled out here,
 * so a change to the catalogue needs a matching one in these tests.
 */
#include "domain/workout_catalog.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

TEST(WorkoutCatalogTest, EveryWorkoutHasItsTotalStepCountAndCategory)
{
    using C = WorkoutCategory;
    struct Case {
        const char* id;
        C category;
        std::chrono::minutes total;
        size_t steps;
    };
    // Rows stand in catalogue order, since the loop pairs them with entries by index; a workout
    // inserted in the middle needs its row at the same place.
    const Case cases[] = {
        {"recovery-30", C::Recovery, 30min, 3},
        {"endurance-60", C::Endurance, 60min, 7},
        {"tempo-3x10", C::Tempo, 56min, 8},
        {"sweetspot-3x12", C::SweetSpot, 66min, 8},
        {"threshold-2x15", C::Threshold, 62min, 6},
        {"over-unders-3x", C::Threshold, 58min, 17},
        {"vo2-5x3", C::Vo2, 50min, 12},
        {"anaerobic-8x30", C::Anaerobic, 52min, 18},
        {"ftp-test-20", C::Test, 58min, 7},
        {"ramp-test", C::Test, 35min, 3},
        {"recovery-45", C::Recovery, 45min, 3},
        {"endurance-45", C::Endurance, 45min, 3},
        {"endurance-90", C::Endurance, 90min, 3},
        {"tempo-2x20", C::Tempo, 68min, 6},
        {"sweetspot-2x20", C::SweetSpot, 68min, 6},
        {"sweetspot-4x8", C::SweetSpot, 58min, 10},
        {"threshold-2x20", C::Threshold, 76min, 6},
        {"threshold-4x8", C::Threshold, 66min, 10},
        {"climbing-6x5", C::Climbing, 66min, 14},
        {"climbing-3x8", C::Climbing, 54min, 8},
        {"vo2-5x4", C::Vo2, 60min, 12},
        {"vo2-40-20", C::Vo2, 28min, 18},
        {"anaerobic-10x15", C::Anaerobic, 38min, 22},
    };
    const auto& catalog = workoutCatalog();
    // An ASSERT, because with more entries than rows the loop below would read past the end of
    // cases.
    ASSERT_EQ(catalog.size(), std::size(cases));
    for (size_t i = 0; i < catalog.size(); ++i) {
        const auto& w = catalog[i];
        const auto& c = cases[i];
        EXPECT_EQ(w.id.toStdString(), c.id) << "catalogue order at " << i;
        EXPECT_EQ(w.category, c.category) << c.id;
        EXPECT_EQ(w.toWorkout(u"es").totalDuration(), c.total) << c.id;
        EXPECT_EQ(w.intervals.size(), c.steps) << c.id;
        EXPECT_FALSE(w.names.es.isEmpty() || w.names.en.isEmpty()) << c.id;
        EXPECT_FALSE(w.descriptions.es.isEmpty() || w.descriptions.en.isEmpty()) << c.id;
        for (const auto& step : w.intervals) {
            // Stops the test before an empty optional is dereferenced. The label is a key, and the
            // next check wants a Spanish text for it.
            ASSERT_TRUE(step.label.has_value()) << c.id;
            EXPECT_TRUE(workoutLabelText(*step.label, u"es").has_value()) << c.id << " " << step.label->toStdString();
        }
    }
    // Compares addresses: the lookup hands out the catalogue's own element, here the 22nd of 23,
    // so this index shifts when an entry is added before it. An unknown id gives null, which is
    // why the other tests assert on the pointer first.
    EXPECT_EQ(findCatalogWorkout(QStringLiteral("vo2-40-20")), &catalog[21]);
    EXPECT_EQ(findCatalogWorkout(QStringLiteral("nope")), nullptr);
}

TEST(WorkoutCatalogTest, StepsAreAsWritten)
{
    const auto* w = findCatalogWorkout(QStringLiteral("climbing-6x5"));
    ASSERT_NE(w, nullptr);
    const auto& sweet = w->intervals[1];
    EXPECT_EQ(sweet.duration, 5min);
    EXPECT_DOUBLE_EQ(sweet.startFtp, 0.88);
    EXPECT_DOUBLE_EQ(sweet.endFtp, 0.88);
    EXPECT_EQ(sweet.cadence, 60);
    // A step without a cadence target holds an empty optional, which is distinct from a target of
    // 0.
    EXPECT_EQ(w->intervals[2].cadence, std::nullopt);

    const auto* ramp = findCatalogWorkout(QStringLiteral("ramp-test"));
    ASSERT_NE(ramp, nullptr);
    EXPECT_DOUBLE_EQ(ramp->intervals[1].startFtp, 0.56);
    EXPECT_DOUBLE_EQ(ramp->intervals[1].endFtp, 1.50);

    const auto* sprints = findCatalogWorkout(QStringLiteral("anaerobic-8x30"));
    ASSERT_NE(sprints, nullptr);
    EXPECT_EQ(sprints->intervals[2].duration, 210s);
}

TEST(WorkoutCatalogTest, LanguagesAndFallbacks)
{
    const auto* w = findCatalogWorkout(QStringLiteral("over-unders-3x"));
    ASSERT_NE(w, nullptr);

    // One warm-up, three blocks of five and one cool-down make 17 labels, the step count this
    // workout has in the table above.
    QStringList expected{QStringLiteral("Warm up")};
    for (int i = 0; i < 3; ++i)
        expected << QStringLiteral("Over") << QStringLiteral("Under") << QStringLiteral("Over")
                 << QStringLiteral("Under") << QStringLiteral("Recovery");
    expected << QStringLiteral("Cool down");
    QStringList labels;
    for (const auto& step : w->toWorkout(u"en").intervals)
        labels << step.label.value_or(QString());
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(w->toWorkout(u"en").name, QStringLiteral("Over-Unders 3×8"));

    const Workout fr = w->toWorkout(u"fr");
    EXPECT_EQ(fr.name, w->names.es);
    // The name falls back to Spanish for a language without texts, but a label does not: in French
    // it stays the raw key.
    EXPECT_EQ(fr.intervals.front().label, QStringLiteral("warmup")) << "labels keep their key";
    EXPECT_EQ(w->toWorkout(u"es").intervals.front().label, QStringLiteral("Calentamiento"));

    const auto* test = findCatalogWorkout(QStringLiteral("ftp-test-20"));
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->nameFor(u"de"), QStringLiteral("Test de FTP (20 min)"));
    EXPECT_EQ(test->descriptionFor(u"en"),
              QStringLiteral("The classic: 20 min all-out. Your FTP ≈ 95% of the average."));
    EXPECT_EQ(test->toWorkout(u"es").intervals[5].label, QStringLiteral("TEST — a fondo"));

    const Workout copied = test->toWorkout(u"en");
    // Choosing a language must leave the targets alone: cadence and power come through toWorkout
    // as numbers of the step.
    EXPECT_EQ(copied.intervals[3].cadence, 100);
    EXPECT_DOUBLE_EQ(copied.intervals[3].startFtp, 0.90);
}

TEST(WorkoutCatalogTest, CategoriesInPickerOrderWithLabels)
{
    const auto& all = allWorkoutCategories();
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all.front(), WorkoutCategory::Recovery);
    EXPECT_EQ(all.back(), WorkoutCategory::Test);
    EXPECT_EQ(categoryLabel(WorkoutCategory::Vo2, u"es"), QStringLiteral("VO2 máx"));
    EXPECT_EQ(categoryLabel(WorkoutCategory::Anaerobic, u"en"), QStringLiteral("Anaerobic"));
    EXPECT_EQ(categoryLabel(WorkoutCategory::Endurance, u"pt"), QStringLiteral("Fondo"));

    // Every category has at least one workout.
    QSet<int> used;
    for (const auto& w : workoutCatalog())
        used.insert(int(w.category));
    // The set drops duplicates, so the 23 workouts shrink to their distinct categories; one
    // category without a workout would leave 8.
    EXPECT_EQ(used.size(), 9);
}

} // namespace
