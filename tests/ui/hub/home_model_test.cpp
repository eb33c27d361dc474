/*
 * Drives HomeModel through faked sources, clock and scheduler, then checks the free functions
 * beside it with tables of cases. The model tests share one order: fill FakeSources, build the
 * model, call start(), which asks for the planned workouts, and complete that request by its
 * index. The expectations read the model right after complete(), with no event loop in between, so
 * an answer has to take effect before that call returns. Nothing moves time except the test
 * itself, and day boundaries depend on the zone in force, which some tests override.
 */
#include "ui/hub/home_model.h"

#include "core/completion.h"
#include "core/json.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "l10n/l10n.h"
#include "zone_override.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Has to equal the name the model gives its test circuit: a past ride carries nothing but a name
// here, so the match in the recent-ride case rests on this text.
const QString kDemoName = QStringLiteral("Circuito de prueba · 50 km");

// One interval with the same start and end power, so the workout has no ramp and its length is
// exactly the length given.
Workout steadyWorkout(const QString& name, std::chrono::seconds length)
{
    return Workout{.name = name, .intervals = {WorkoutInterval{.duration = length, .startFtp = 0.7, .endFtp = 0.7}}};
}

// The id doubles as the workout's name. Without a day both schedule fields keep their defaults,
// which makes an undated plan.
PlannedWorkout plannedOn(const QString& id, std::optional<QDate> day)
{
    PlannedWorkout planned{.id = id, .workout = steadyWorkout(id, 30min)};
    if (day) {
        planned.scheduledDay = day;
        // Noon UTC keeps the instant on the same calendar day in zones well to either side: at
        // UTC-5 it is 07:00 of that day.
        planned.scheduledFor = fromUnixSeconds(QDateTime(*day, QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    }
    return planned;
}

// The name is the one the 3D circuit case puts into the recent rides; change both together.
CourseRoute circuit3d()
{
    return CourseRoute{
        .name = QStringLiteral("Circuito 3D"), .points = {{0, 100}, {500, 120}, {1000, 100}}, .loop = true};
}

// Sources whose answers the test hands over when it wants, in any order.
struct FakeSources {
    // One entry for each fetch, in the order of the calls. A test answers fetch i by completing
    // entry i, so it can answer a later fetch before an earlier one.
    std::vector<Completion<std::vector<PlannedWorkout>>> plannedFetches;
    // Read by fetch index: {false, true} makes the second fetch fail. Fetches beyond the end of
    // the list succeed.
    std::vector<bool> failPlanned;
    QList<SessionSummary> history;
    std::optional<CourseRoute> circuit;
    // A fixed seed, so that each run draws the same routes.
    std::mt19937 random{7};

    HomeModel::Sources sources()
    {
        // The lambdas hold a pointer to this object, so it has to stay where it is and outlive the
        // model. The tests declare it before the model for that reason.
        return HomeModel::Sources{
            .fetchPlanned = [this]() -> QCoro::Task<std::vector<PlannedWorkout>> {
                Completion<std::vector<PlannedWorkout>> answer;
                // The test completes the stored copy while the coroutine waits on the local one;
                // both stand for the same answer.
                plannedFetches.push_back(answer);
                // Settled before the wait. Afterwards more fetches may have been added, so size()
                // - 1 would name another one, and the model that held this lambda may be gone. On
                // the second call with {false, true} the sizes are 2 and 2, and entry 1 is true.
                const bool malformed = failPlanned.size() >= plannedFetches.size()
                                    && failPlanned[plannedFetches.size() - 1];
                std::optional<std::vector<PlannedWorkout>> value = co_await answer.wait();
                // Thrown after the wait, so the failure reaches the model at the moment the test
                // answers, like a real reply that does not parse.
                if (malformed)
                    throw JsonTypeError("workouts is not a list");
                co_return value.value_or(std::vector<PlannedWorkout>{});
            },
            .fetchHistory = [this](qint64) -> QCoro::Task<QList<SessionSummary>> { co_return history; },
            .loadCircuit = [this]() -> QCoro::Task<std::optional<CourseRoute>> { co_return circuit; },
            .checkForNewVersion = []() -> QCoro::Task<std::optional<NewVersion>> { co_return std::nullopt; },
            .suggestRoutes =
                [this](int wanted, const std::vector<PickedRoute>& candidates, const QStringList& names) {
                    // The real suggestion function runs here, not a fake; only its source of
                    // randomness is the test's own.
                    return suggestRoutes(wanted, candidates, std::vector<QString>(names.cbegin(), names.cend()),
                                         random);
                },
        };
    }
};

SessionSummary rideNamed(const QString& name)
{
    SessionSummary ride;
    ride.workoutName = name;
    return ride;
}

std::vector<QString> worldIds(const std::vector<PickedRoute>& routes)
{
    // A route without a world id gives an empty text, so the positions still match those of the
    // routes.
    std::vector<QString> ids;
    for (const PickedRoute& route : routes)
        ids.push_back(route.worldId.value_or(QString()));
    return ids;
}

TEST(HomeModelTest, RouteOffersFollowTheUpcomingPlanAndTheRecentRides)
{
    // Has to be the day a fresh FakeClock shows: a plan for the day before must count as past and
    // one for this day as upcoming.
    const QDate today(2024, 1, 1);
    struct Case {
        const char* what;
        std::vector<std::optional<QDate>> planned;
        bool circuitLoads;
        QStringList recent;
        std::vector<QString> expected; // empty text: any route
        // True in the cases where a recent ride bears the name of an offered route.
        bool favourite;
    };
    // The offers number as many as the upcoming plans, as far as routes are left: two plans
    // without the 3D circuit still give one offer. Two plans on the same day count as two. "Sweet
    // spot" names no route and so does not affect the order.
    const Case cases[] = {
        {"no plan: no offer", {}, true, {}, {}, false},
        {"only past and undated plans: no offer", {today.addDays(-1), std::nullopt}, true, {}, {}, false},
        {"one upcoming plan: one offer", {today.addDays(2)}, true, {}, {QString()}, false},
        {"two upcoming, no 3D circuit: the test circuit alone",
         {today, today.addDays(1)},
         false,
         {},
         {kDemoCircuitWorldId},
         false},
        {"a recent ride on the test circuit: it comes first",
         {today, today},
         true,
         {QStringLiteral("Sweet spot"), kDemoName},
         {kDemoCircuitWorldId, kCircuit3dWorldId},
         true},
        {"a recent ride on the 3D circuit, one upcoming",
         {today},
         true,
         {QStringLiteral("Circuito 3D")},
         {kCircuit3dWorldId},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        FakeScheduler scheduler{clock};
        FakeSources fake;
        for (const QString& name : c.recent)
            fake.history.append(rideNamed(name));
        // A ride without a name goes into every case, so the last expectation has something to
        // leave out.
        fake.history.append(rideNamed(QString()));
        if (c.circuitLoads)
            fake.circuit = circuit3d();
        // History and circuit are filled in by now, because those sources answer at once when the
        // model asks.
        HomeModel model(fake.sources(), clock, scheduler);
        model.start();
        std::vector<PlannedWorkout> planned;
        for (std::size_t i = 0; i < c.planned.size(); ++i)
            planned.push_back(plannedOn(QString::number(i), c.planned[i]));
        // An assertion that ends the test, because the next line indexes the list.
        ASSERT_EQ(fake.plannedFetches.size(), 1u);
        fake.plannedFetches[0].complete(planned);

        const std::vector<QString> ids = worldIds(model.suggested());
        ASSERT_EQ(ids.size(), c.expected.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!c.expected[i].isEmpty()) {
                EXPECT_EQ(ids[i], c.expected[i]) << i;
            }
        }
        EXPECT_EQ(model.favourite(), c.favourite);
        EXPECT_EQ(model.recentNames().contains(QString()), false) << "rides without a name are left out";
    }
}

TEST(HomeModelTest, OnlyTheLatestPlannedFetchIsApplied)
{
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeSources fake;
    HomeModel model(fake.sources(), clock, scheduler);
    model.start();
    // start() made fetch 0 and this call makes fetch 1, while neither has been answered.
    model.fetchPlanned();
    ASSERT_EQ(fake.plannedFetches.size(), 2u);

    fake.plannedFetches[1].complete({plannedOn(QStringLiteral("after sign-out"), QDate(2024, 1, 2))});
    // The first fetch, slow, answers last: it is from before the newer one and must not replace it.
    fake.plannedFetches[0].complete({plannedOn(QStringLiteral("before"), QDate(2024, 1, 2)),
                                     plannedOn(QStringLiteral("stale"), QDate(2024, 1, 3))});
    // Had the late answer been applied, there would be two plans here.
    ASSERT_EQ(model.planned().size(), 1u);
    EXPECT_EQ(model.planned()[0].id, QStringLiteral("after sign-out"));
}

TEST(HomeModelTest, AMalformedAnswerKeepsTheListShown)
{
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeSources fake;
    // The first fetch fills the list and the second one fails.
    fake.failPlanned = {false, true};
    HomeModel model(fake.sources(), clock, scheduler);
    model.start();
    fake.plannedFetches[0].complete({plannedOn(QStringLiteral("kept"), QDate(2024, 1, 1))});
    model.fetchPlanned();
    // Completing resumes the fetch, which throws JsonTypeError. The model has to catch it: it may
    // neither escape through complete() nor count as an empty list.
    EXPECT_NO_THROW(fake.plannedFetches[1].complete({}));
    ASSERT_EQ(model.planned().size(), 1u);
    EXPECT_EQ(model.planned()[0].id, QStringLiteral("kept"));
    // The offer made for the kept plan stays as well.
    EXPECT_EQ(model.suggested().size(), 1u);
}

TEST(HomeModelTest, DayLabelsFollowTheLocalDay)
{
    const L10nEs l10n;
    struct Case {
        const char* zone;
        const char* now; // UTC
        std::optional<QDate> day;
        QString expected;
    };
    // A past day and a missing day both read as today, and days after tomorrow as day and month.
    // The last row is the exact boundary: 05:00 UTC is 00:00 at UTC-5, so the 11th has just become
    // today.
    const Case cases[] = {
        {"UTC", "2024-03-10T10:00:00Z", QDate(2024, 3, 10), l10n.dayToday()},
        {"UTC", "2024-03-10T10:00:00Z", QDate(2024, 3, 9), l10n.dayToday()},
        {"UTC", "2024-03-10T10:00:00Z", std::nullopt, l10n.dayToday()},
        {"UTC", "2024-03-10T23:59:00Z", QDate(2024, 3, 11), l10n.dayTomorrow()},
        {"UTC", "2024-03-10T10:00:00Z", QDate(2024, 3, 12), QStringLiteral("12/03")},
        // 02:00 UTC on the 11th is still the 10th at UTC-5: the 11th is tomorrow there, never today.
        {"America/Bogota", "2024-03-11T02:00:00Z", QDate(2024, 3, 11), l10n.dayTomorrow()},
        {"America/Bogota", "2024-03-11T02:00:00Z", QDate(2024, 3, 10), l10n.dayToday()},
        {"America/Bogota", "2024-03-11T05:00:00Z", QDate(2024, 3, 11), l10n.dayToday()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.now);
        // Must live until dayLabel() has run, since the local day is worked out there.
        test::ZoneOverride zone(c.zone);
        // The trailing Z makes Qt read the time as UTC, so the overridden zone does not shift it.
        const WallTime now
            = fromUnixSeconds(QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODate).toSecsSinceEpoch());
        EXPECT_EQ(dayLabel(c.day, now, l10n), c.expected);
    }
}

TEST(HomeModelTest, MidnightRedoesTheOffersOnce)
{
    // In force before the model exists, so the first midnight it works out is already the local
    // one.
    test::ZoneOverride zone("America/Bogota");
    FakeClock clock;
    // 23:00 local on 9 March.
    clock.setWall(fromUnixSeconds(QDateTime(QDate(2024, 3, 10), QTime(4, 0), Qt::UTC).toSecsSinceEpoch()));
    FakeScheduler scheduler{clock};
    FakeSources fake;
    HomeModel model(fake.sources(), clock, scheduler);
    model.start();
    fake.plannedFetches[0].complete({plannedOn(QStringLiteral("today"), QDate(2024, 3, 9))});
    ASSERT_EQ(model.upcoming().size(), 1u);
    ASSERT_EQ(model.suggested().size(), 1u);
    EXPECT_EQ(scheduler.pendingCount(), 1) << "one midnight timer";

    int changes = 0;
    // Connected after the first answer, so only changes from here on are counted.
    QObject::connect(&model, &HomeModel::changed, [&] { ++changes; });
    // 23:00 plus 59 minutes is 23:59, still the old day. The next minute reaches midnight, and the
    // plan drops out although no new fetch has been answered.
    scheduler.advance(59min);
    EXPECT_EQ(changes, 0);
    scheduler.advance(1min);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(model.upcoming().empty()) << "yesterday's plan is not upcoming";
    EXPECT_TRUE(model.suggested().empty());
    EXPECT_EQ(scheduler.pendingCount(), 1) << "armed again for the next midnight";
}

TEST(HomeModelTest, TheMidnightTimerGoesWithTheModel)
{
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeSources fake;
    {
        // The block ends the model's life while the scheduler and the sources live on, so both can
        // be looked at afterwards.
        HomeModel model(fake.sources(), clock, scheduler);
        model.start();
        EXPECT_EQ(scheduler.pendingCount(), 1);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // A fetch that answers after the model has gone changes nothing.
    ASSERT_EQ(fake.plannedFetches.size(), 1u);
    fake.plannedFetches[0].complete({});
}

TEST(HomeModelTest, InitialsTakeWholeCodePoints)
{
    // The first code points of the first two words, in capitals; a third word is ignored and runs
    // of spaces or tabs count as one gap. A name with no words gives a question mark. The skin
    // tone after the cyclist is a code point of its own and is dropped.
    struct Case {
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("ana"), QStringLiteral("A")},
        {QStringLiteral("  ana \t maría   lópez "), QStringLiteral("AM")},
        {QStringLiteral("élan vital"), QStringLiteral("ÉV")},
        {QStringLiteral("😀 rider"), QStringLiteral("😀R")},
        {QStringLiteral("🚴🏽 x"), QStringLiteral("🚴X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString initials = profileInitials(c.name);
        EXPECT_EQ(initials, c.expected);
        // An emoji takes two UTF-16 units, so "😀R" has size 3. A high surrogate must be followed
        // by its low one, or the text was cut inside a character.
        for (qsizetype i = 0; i < initials.size(); ++i) {
            if (initials.at(i).isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < initials.size() && initials.at(i + 1).isLowSurrogate()) << "no half pair";
            }
        }
    }
}

TEST(HomeModelTest, ChipDetailShowsWattsPerKilogram)
{
    const L10nEs l10n;
    CyclistProfile rider{.name = QStringLiteral("Ana"), .ftpWatts = 250};
    EXPECT_EQ(profileChipDetail(std::nullopt, l10n), l10n.ftpNeeded());
    EXPECT_EQ(profileChipDetail(rider, l10n), l10n.ftpLabel(250));
    // A weight of zero counts as no weight, so nothing is divided by it.
    rider.weightKg = 0.0;
    EXPECT_EQ(profileChipDetail(rider, l10n), l10n.ftpLabel(250));
    rider.weightKg = 72.5;
    // 250 / 72.5 is 3.448..., shown with two decimals as 3.45.
    EXPECT_EQ(profileChipDetail(rider, l10n), l10n.ftpLabel(250) + QStringLiteral(" · 3.45 W/kg"));
    EXPECT_EQ(wattsPerKilogram(250, 72.5), QStringLiteral("3.45"));
}

TEST(HomeModelTest, LayoutSwitchesAtItsThresholds)
{
    struct Case {
        QSizeF size;
        HomeLayout expected;
    };
    // Both limits belong to the larger side: a width of 720 is wide and a height of 520 is tall.
    // The margin follows the width alone.
    const Case cases[] = {
        {{719, 800}, {.wide = false, .tall = true, .sideMargin = 20}},
        {{720, 800}, {.wide = true, .tall = true, .sideMargin = 28}},
        {{1000, 519}, {.wide = true, .tall = false, .sideMargin = 28}},
        {{1000, 520}, {.wide = true, .tall = true, .sideMargin = 28}},
        {{400, 300}, {.wide = false, .tall = false, .sideMargin = 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(homeLayout(c.size), c.expected) << c.size.width() << "x" << c.size.height();
}

TEST(HomeModelTest, OfferGraphsNeedTwentyFourPixels)
{
    struct Case {
        bool compact;
        bool tall;
        double left;
        std::optional<double> expected;
    };
    // When not tall, the height is fixed at 72, or 56 if compact, even with only 10 left. When
    // tall, the graph takes all that is left, but none is drawn below 24 or when the space left is
    // infinite.
    const Case cases[] = {
        {false, false, 10, 72.0},          {true, false, 10, 56.0},
        {false, true, 23.9, std::nullopt}, {true, true, 24, 24.0},
        {false, true, 130, 130.0},         {false, true, std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offerGraphHeight(c.compact, c.tall, c.left), c.expected) << c.compact << c.tall << c.left;
}

TEST(HomeModelTest, OfferFigures)
{
    const CourseRoute route{.name = QStringLiteral("r"), .points = {{0, 10}, {100, 15}, {200, 12}, {300, 20.4}}};
    // Only climbs count: 10 to 15 adds 5, the drop to 12 adds nothing, and 12 to 20.4 adds 8.4.
    EXPECT_DOUBLE_EQ(totalAscentMeters(route), 5.0 + 8.4);
    PlannedWorkout planned{.workout = steadyWorkout(QStringLiteral("w"), 30min)};
    EXPECT_EQ(offerMinutes(planned), 30);
    // A total on the plan goes before the workout's own 30 minutes. 2730 seconds are 45.5 minutes,
    // rounded to 46.
    planned.totalSeconds = 45 * 60 + 30;
    EXPECT_EQ(offerMinutes(planned), 46);
    EXPECT_EQ(offerLoad(planned), planned.workout.plannedTss());
    // Until now the load came from the workout; a load on the plan takes its place.
    planned.load = 61;
    EXPECT_EQ(offerLoad(planned), 61);
}

} // namespace
