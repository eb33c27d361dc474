/*
 * Checks the workout picker's rows and cards as plain values, with no widgets. The row builder
 * takes the rider's plan, a language and the current moment, and returns one flat list in which
 * captions and cards alternate in groups: the plan first if there is one, then the library by
 * category. The card builders turn a planned or built-in workout into title, subtitle and figures.
 * The current moment is always passed in, so the tests decide what counts as today.
 */
#include "core/local_time.h"
#include "domain/workout_catalog.h"
#include "ui/pickers/workout_picker_model.h"
#include "zone_override.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

using namespace kestrovel;
using namespace std::chrono;

namespace {

// A single interval that starts and ends at the same effort, so its intensity factor equals that
// effort and the expected load can be worked out by hand.
Workout steadyWorkout(const QString& name, Micros length, double ftp = 0.7)
{
    return Workout{.name = name, .intervals = {WorkoutInterval{.duration = length, .startFtp = ftp, .endFtp = ftp}}};
}

// A local moment of the zone in force, as the rider's clock would read it.
WallTime localTime(int year, int month, int day, int hour)
{
    // Uses the zone in force at the time of the call, so a test that changes the zone must do so
    // first.
    return fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, 0)));
}

// Planned for `day` as the service sends it: midnight UTC of that day.
PlannedWorkout plannedFor(QDate day, QString source = QStringLiteral("manual"))
{
    PlannedWorkout planned{.id = QStringLiteral("p1"),
                           .workout = steadyWorkout(QStringLiteral("Plan"), minutes{40}),
                           .source = std::move(source)};
    // The planned day is stored as a date beside the moment. The date means the same in every
    // zone, while the moment can fall on another day once read locally.
    planned.scheduledDay = day;
    planned.scheduledFor = fromDateTime(QDateTime(day, QTime(0, 0), QTimeZone::utc()));
    return planned;
}

// Keeps the captions in list order and drops the cards between them, so a whole layout can be
// compared at once.
std::vector<QString> captions(const std::vector<WorkoutPickerRow>& rows)
{
    std::vector<QString> texts;
    for (const WorkoutPickerRow& row : rows) {
        if (row.isCaption())
            texts.push_back(row.caption);
    }
    return texts;
}

TEST(WorkoutPickerModelTest, CaptionsFollowTheLanguageAndThePlan)
{
    struct Case {
        const char* name;
        QString lang;
        bool withPlan;
        std::vector<QString> leading;
    };
    // With a plan, the leading captions are extra ones above the categories. Without a plan, the
    // one listed is simply the first category's label, there to pin its wording.
    const Case cases[] = {
        {"spanish, no plan", QStringLiteral("es"), false, {QStringLiteral("RECUPERACIÓN")}},
        {"english, no plan", QStringLiteral("en"), false, {QStringLiteral("RECOVERY")}},
        {"spanish, a plan", QStringLiteral("es"), true, {QStringLiteral("TU PLAN"), QStringLiteral("BIBLIOTECA")}},
        {"english, a plan", QStringLiteral("en"), true, {QStringLiteral("YOUR PLAN"), QStringLiteral("LIBRARY")}},
        {"another language reads as spanish", QStringLiteral("fr"), false, {QStringLiteral("RECUPERACIÓN")}},
    };
    const WallTime now = localTime(2026, 12, 17, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlannedWorkout> planned;
        if (c.withPlan)
            planned = {plannedFor(QDate(2026, 12, 18)), plannedFor(QDate(2026, 12, 20))};
        const std::vector<WorkoutPickerRow> rows = workoutPickerRows({.ftp = 250, .planned = planned, .lang = c.lang},
                                                                     now);
        const std::vector<QString> texts = captions(rows);
        // Mirrors the fallback under test: anything but English uses the Spanish labels.
        const QString lang = c.lang == QLatin1String("en") ? c.lang : QStringLiteral("es");
        // Leading captions are expected as additions only when there is a plan; otherwise the
        // first category would be counted twice.
        std::vector<QString> expected = c.withPlan ? std::vector<QString>{c.leading} : std::vector<QString>{};
        for (const WorkoutCategory category : allWorkoutCategories())
            expected.push_back(categoryLabel(category, lang).toUpper());
        EXPECT_EQ(texts, expected);
        if (!c.withPlan) {
            EXPECT_EQ(texts.front(), c.leading.front());
        }
        ASSERT_TRUE(rows.front().isCaption()) << "the list starts with a caption";
        EXPECT_FALSE(rows.front().gapBefore);

        size_t cards = 0;
        for (const WorkoutPickerRow& row : rows)
            cards += row.isCaption() ? 0 : 1;
        // The total shows that each built-in workout and each planned one has a card, with none
        // lost or repeated between groups.
        EXPECT_EQ(cards, workoutCatalog().size() + planned.size());
        // With two planned workouts the rows run: 0 the plan's caption, 1 and 2 its cards, 3 the
        // library's caption, 4 the first category's.
        if (c.withPlan) {
            EXPECT_EQ(rows[1].card->title, QStringLiteral("Plan")) << "planned cards follow their caption";
            EXPECT_TRUE(rows[3].isCaption() && rows[3].gapBefore) << "a gap, then the library";
            EXPECT_FALSE(rows[4].gapBefore) << "the first category sits right under the library";
        }
    }
}

TEST(WorkoutPickerModelTest, BuiltInCardsKeepTheCatalogueOrderWithinTheirCategory)
{
    const std::vector<WorkoutPickerRow> rows = workoutPickerRows({.ftp = 250, .lang = QStringLiteral("en")},
                                                                 localTime(2026, 12, 17, 10));
    std::vector<QString> shown;
    for (const WorkoutPickerRow& row : rows) {
        if (!row.isCaption())
            shown.push_back(row.card->title);
    }
    // The expected order is built by walking the categories and, inside each, the catalogue from
    // its start. Workouts of one category must therefore keep their relative order even if others
    // stand between them in the catalogue.
    std::vector<QString> expected;
    for (const WorkoutCategory category : allWorkoutCategories()) {
        for (const CatalogWorkout& workout : workoutCatalog()) {
            if (workout.category == category)
                expected.push_back(workout.nameFor(u"en"));
        }
    }
    EXPECT_EQ(shown, expected);

    // The id has to exist in the catalogue, since the result is used without a check.
    const CatalogWorkout& first = *findCatalogWorkout(QStringLiteral("recovery-30"));
    const WorkoutCardData card = catalogWorkoutCard(first, u"en");
    EXPECT_EQ(card.workout, first.toWorkout(u"en"));
    EXPECT_EQ(card.subtitle, first.descriptionFor(u"en"));
    EXPECT_FALSE(card.faded);
    const Workout w = first.toWorkout(u"en");
    // Only the 30 minutes are fixed here; load and intensity are taken from the workout, so the
    // test follows its intervals if they are retuned.
    EXPECT_EQ(card.figures, QStringLiteral("30 min · TSS %1 · IF %2")
                                .arg(w.plannedTss())
                                .arg(QString::number(w.plannedIntensityFactor(), 'f', 2)));
}

TEST(WorkoutPickerModelTest, TheFiguresLineRoundsMinutesHalfAwayAndPrefersTheServicesFigures)
{
    // Load without a figure from the service is hours × intensity² × 100: 50 minutes at 0.7 give
    // 40.8, shown as 41.
    struct Case {
        const char* name;
        Micros steps;
        // The longer of this total and the steps is shown: 3600 s beats 50 minutes of steps and
        // gives 60, while 1200 s loses to them. The load is not affected and stays at 41.
        std::optional<int> totalSeconds;
        // A load or intensity from the service replaces the computed one, and the intensity is cut
        // to two decimals by rounding: 0.856 reads 0.86.
        std::optional<int> load;
        std::optional<double> intensity;
        QString figures;
    };
    // 40 min at 0.7: TSS 33, IF 0.70.
    const Case cases[] = {
        {"the service's total over shorter steps",
         minutes{50},
         3600,
         {},
         {},
         QStringLiteral("60 min · TSS 41 · IF 0.70")},
        {"steps longer than the service's total",
         minutes{50},
         1200,
         {},
         {},
         QStringLiteral("50 min · TSS 41 · IF 0.70")},
        {"45:30 rounds up", minutes{45} + seconds{30}, {}, {}, {}, QStringLiteral("46 min · TSS 37 · IF 0.70")},
        {"44:29 rounds down", minutes{44} + seconds{29}, {}, {}, {}, QStringLiteral("44 min · TSS 36 · IF 0.70")},
        {"the service's load and intensity", minutes{40}, {}, 77, 0.856, QStringLiteral("40 min · TSS 77 · IF 0.86")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlannedWorkout planned{.id = QStringLiteral("p"), .workout = steadyWorkout(QStringLiteral("W"), c.steps)};
        planned.totalSeconds = c.totalSeconds;
        planned.load = c.load;
        planned.intensity = c.intensity;
        const WorkoutCardData card = plannedWorkoutCard(planned, u"es", localTime(2026, 12, 17, 10));
        EXPECT_EQ(card.figures, c.figures);
    }
    // 2730 seconds are 45.5 minutes, shown as 46. The intensity is rounded once from the full
    // value, so 0.8549 gives 0.85 and does not creep up by way of 0.855.
    EXPECT_EQ(workoutFiguresLine(45 * 60 + 30, 40, 0.8549), QStringLiteral("46 min · TSS 40 · IF 0.85"));
}

TEST(WorkoutPickerModelTest, APlannedCardNamesItsSourceAndDayAndFadesOnceItsDayHasGone)
{
    struct Case {
        const char* name;
        // Without a day the subtitle is the source alone and the card never counts as past.
        std::optional<QDate> day;
        // The key sent by the service is not shown as such: the rider reads a translated word for
        // a workout added by hand, or the calendar's name.
        QString source;
        QString lang;
        QString subtitle;
        // Fading starts the day after the planned one: on 17 December a workout of the 16th is
        // faded and marked, while one of the 17th is not.
        bool faded;
    };
    // Today is 17 December, local.
    const Case cases[] = {
        {"no date", {}, QStringLiteral("manual"), QStringLiteral("es"), QStringLiteral("a mano"), false},
        {"no date, english", {}, QStringLiteral("manual"), QStringLiteral("en"), QStringLiteral("manual"), false},
        {"the outside calendar", QDate(2026, 12, 20), QStringLiteral("intervals_icu"), QStringLiteral("es"),
         kOutsideCalendarName + QStringLiteral(" · 20/12"), false},
        {"today", QDate(2026, 12, 17), QStringLiteral("manual"), QStringLiteral("es"), QStringLiteral("a mano · 17/12"),
         false},
        {"yesterday", QDate(2026, 12, 16), QStringLiteral("manual"), QStringLiteral("es"),
         QStringLiteral("a mano · 16/12 (vencido)"), true},
        {"yesterday, english", QDate(2026, 12, 16), QStringLiteral("intervals_icu"), QStringLiteral("en"),
         kOutsideCalendarName + QStringLiteral(" · 16/12 (past)"), true},
        {"no leading zeros", QDate(2027, 1, 5), QStringLiteral("manual"), QStringLiteral("en"),
         QStringLiteral("manual · 5/1"), false},
    };
    const WallTime now = localTime(2026, 12, 17, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The undated workout is built here because plannedFor() sets both the day and the moment.
        PlannedWorkout planned = c.day ? plannedFor(*c.day, c.source)
                                       : PlannedWorkout{.id = QStringLiteral("p"),
                                                        .workout = steadyWorkout(QStringLiteral("Plan"), minutes{40}),
                                                        .source = c.source};
        const WorkoutCardData card = plannedWorkoutCard(planned, c.lang, now);
        EXPECT_EQ(card.subtitle, c.subtitle);
        EXPECT_EQ(card.faded, c.faded);
        EXPECT_EQ(card.workout, planned.workout) << "a past workout can still be chosen";
        EXPECT_EQ(card.title, planned.workout.name);
    }
}

// A plan dated at UTC midnight reads as the evening before west of UTC; the card shows the planned day, the same
// day by which it counts as past.
TEST(WorkoutPickerModelTest, TheDayShownIsThePlannedDayWhateverTheZone)
{
    // Midnight UTC on 20 December is 21:00 on the 19th in Buenos Aires and 14:00 on the 19th in
    // Honolulu, but already 09:00 on the 20th in Tokyo. The null entry keeps the zone the tests
    // run in.
    const char* zones[] = {nullptr, "America/Argentina/Buenos_Aires", "Pacific/Honolulu", "Asia/Tokyo"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone ? zone : "the zone of the run");
        // Lives for one pass of the loop and comes before any local time is worked out, so the
        // moments below are read in the chosen zone.
        std::optional<test::ZoneOverride> override;
        if (zone)
            override.emplace(zone);
        const PlannedWorkout planned = plannedFor(QDate(2026, 12, 20));
        struct Moment {
            QDate today;
            QString subtitle;
            bool faded;
        };
        // The same plan is seen on its own day and on the next. A card that took its day from the
        // UTC moment would already be past on the 20th in the two western zones.
        for (const Moment& m : {Moment{QDate(2026, 12, 20), QStringLiteral("a mano · 20/12"), false},
                                Moment{QDate(2026, 12, 21), QStringLiteral("a mano · 20/12 (vencido)"), true}}) {
            const WallTime now = localTime(m.today.year(), m.today.month(), m.today.day(), 9);
            const WorkoutCardData card = plannedWorkoutCard(planned, u"es", now);
            EXPECT_EQ(card.subtitle, m.subtitle) << "today " << m.today.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(card.faded, m.faded);
        }
    }
}

} // namespace
