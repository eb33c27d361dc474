#include "backend/planned_workouts.h"
#include "core/json_read.h"
#include "log_capture.h"
#include "signed_in_fixture.h"
#include "zone_override.h"

#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kWorkouts = "/api/workouts";

// sys_days starts at midnight UTC, so the result does not depend on the zone of the machine or of
// a ZoneOverride: at(2024, 3, 1, 4) is 04:00 UTC, which is 01:00 in São Paulo.
WallTime at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0)
{
    return WallTime{std::chrono::sys_days{std::chrono::year{y} / mo / d}} + std::chrono::hours{h}
         + std::chrono::minutes{mi};
}

// Takes Json values instead of numbers so that a test can pass infinity or NaN, which JSON text
// has no way to write.
Json block(Json durationSec, Json startFtp, std::optional<Json> endFtp = std::nullopt)
{
    Json b = Json::object();
    b["durationSec"] = std::move(durationSec);
    b["startFtp"] = std::move(startFtp);
    // Without endFtp the member is left out, not set to null; the reader then holds the step at
    // its startFtp.
    if (endFtp)
        b["endFtp"] = std::move(*endFtp);
    return b;
}

Json entry(const char* id, Json blocks, std::optional<const char*> scheduledFor = std::nullopt)
{
    Json e = Json::object();
    e["id"] = id;
    // An unscheduled workout has no scheduledFor member at all.
    if (scheduledFor)
        e["scheduledFor"] = *scheduledFor;
    e["blocks"] = std::move(blocks);
    return e;
}

Json answerOf(std::initializer_list<Json> entries)
{
    Json answer = Json::object();
    // The array is set before the loop, so an empty list still gives an answer with an empty
    // "workouts" array.
    answer["workouts"] = Json::array();
    for (const Json& e : entries)
        answer["workouts"].push_back(e);
    return answer;
}

// Keeps the order of the workouts, since some tests check the order as well as the choice.
QStringList idsOf(const std::vector<PlannedWorkout>& workouts)
{
    QStringList ids;
    for (const auto& w : workouts)
        ids << w.id;
    return ids;
}

TEST(PlannedWorkoutsTest, ReadsEveryFieldAndTheSteps)
{
    const Json answer = Json::parse(R"({"workouts": [{
        "id": "w1", "name": "Umbral", "source": "intervals_icu", "scheduledFor": "2024-03-05T06:00:00Z",
        "totalSeconds": 3600.9, "load": 72, "intensity": 0.91,
        "blocks": [
            {"durationSec": 300, "startFtp": 0.5},
            {"durationSec": 59.9, "startFtp": 0.6, "endFtp": 0.9, "label": "Rampa"},
            {"durationSec": 0.5, "startFtp": 2.0},
            {"startFtp": 1.0},
            {"durationSec": 60}
        ]}]})");
    const auto workouts = PlannedWorkouts::fromJson(answer);
    ASSERT_EQ(workouts.size(), 1u);
    const PlannedWorkout& w = workouts[0];
    EXPECT_EQ(w.id, QStringLiteral("w1"));
    EXPECT_EQ(w.workout.name, QStringLiteral("Umbral"));
    EXPECT_EQ(w.source, QStringLiteral("intervals_icu"));
    EXPECT_TRUE(w.fromIntervalsIcu());
    EXPECT_EQ(w.scheduledFor, at(2024, 3, 5, 6));
    EXPECT_EQ(w.scheduledDay, QDate(2024, 3, 5));
    EXPECT_EQ(w.totalSeconds, 3600);
    EXPECT_EQ(w.load, 72);
    EXPECT_EQ(w.intensity, 0.91);
    const std::vector<WorkoutInterval> steps = {
        {.duration = 300s, .startFtp = 0.5, .endFtp = 0.5},
        {.duration = 59s, .startFtp = 0.6, .endFtp = 0.9, .label = QStringLiteral("Rampa")},
        {.duration = 60s, .startFtp = 0.0, .endFtp = 0.0},
    };
    EXPECT_EQ(w.workout.intervals, steps);
}

// A workout needs at least one step to be kept. "sin-pasos" has no blocks, and in "pasos-cortos"
// 0.9 s is cut to 0 and -5 s is not a length, so both go; one second is enough for "minimo". Its
// unreadable date counts as no date, and the missing name and source get defaults.
TEST(PlannedWorkoutsTest, DefaultsAndSkippedEntries)
{
    const Json answer = Json::parse(R"({"workouts": [
        {"id": "sin-pasos"},
        {"id": "pasos-cortos", "blocks": [{"durationSec": 0.9, "startFtp": 0.5}, {"durationSec": -5}]},
        {"id": "minimo", "scheduledFor": "no es una fecha", "blocks": [{"durationSec": 1}]}
    ]})");
    const auto workouts = PlannedWorkouts::fromJson(answer);
    ASSERT_EQ(workouts.size(), 1u);
    const PlannedWorkout& w = workouts[0];
    EXPECT_EQ(w.id, QStringLiteral("minimo"));
    EXPECT_EQ(w.workout.name, QStringLiteral("Entrenamiento"));
    EXPECT_EQ(w.source, QStringLiteral("manual"));
    EXPECT_FALSE(w.fromIntervalsIcu());
    EXPECT_EQ(w.scheduledFor, std::nullopt);
    EXPECT_EQ(w.scheduledDay, std::nullopt);
    EXPECT_EQ(w.totalSeconds, std::nullopt);
    EXPECT_EQ(w.load, std::nullopt);
    EXPECT_EQ(w.intensity, std::nullopt);
    EXPECT_TRUE(w.isUpcoming(at(2030, 1, 1))) << "unscheduled workouts are always current";
    // A missing "workouts" member means no workouts, while one that is not an array is an error.
    EXPECT_TRUE(PlannedWorkouts::fromJson(Json::object()).empty());
}

// No number from the service may turn into an absurd ERG target: such a workout is dropped, the others stay.
TEST(PlannedWorkoutsTest, OutOfRangeOrNonFiniteNumbersDropThatWorkout)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A null intensity means that the case leaves the member out; only the last case sets it, to
    // show that the limits cover the figures beside the steps too.
    const struct Case {
        const char* what;
        Json blocks;
        Json intensity;
    } cases[] = {
        {"negative start", Json::array({block(60, -0.01)}), nullptr},
        {"start over 3 x FTP", Json::array({block(60, 3.01)}), nullptr},
        {"end over 3 x FTP", Json::array({block(60, 0.5, 250)}), nullptr},
        {"negative end", Json::array({block(60, 0.5, -1)}), nullptr},
        {"step over 24 h", Json::array({block(86401, 0.5)}), nullptr},
        {"huge step", Json::array({block(1e300, 0.5)}), nullptr},
        {"infinite start", Json::array({block(60, inf)}), nullptr},
        {"NaN end", Json::array({block(60, 0.5, nan)}), nullptr},
        {"infinite duration", Json::array({block(inf, 0.5)}), nullptr},
        {"bad step among good ones", Json::array({block(600, 0.6), block(60, 12.0), block(600, 0.6)}), nullptr},
        {"infinite intensity figure", Json::array({block(60, 0.5)}), inf},
    };
    // The bad workout sits between two good ones, so the test shows that decoding goes on after
    // it. One step of 12 x FTP between two good steps costs the whole workout, not just the step.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json bad = entry("malo", c.blocks);
        if (!c.intensity.is_null())
            bad["intensity"] = c.intensity;
        // A new capture for each case, so that exactly one line has to come from this case's
        // dropped workout.
        LogCapture log;
        const auto workouts = PlannedWorkouts::fromJson(answerOf(
            {entry("antes", Json::array({block(60, 0.5)})), bad, entry("despues", Json::array({block(60, 0.7)}))}));
        EXPECT_EQ(idsOf(workouts), (QStringList{"antes", "despues"}));
        EXPECT_EQ(log.lines().size(), 1);
    }
}

// The bounds are inclusive: 0.0 and 3.0 x FTP at either end of a step, and 86400 s, which is 24 h.
// The cases above fail just past them, at -0.01, 3.01 and 86401.
TEST(PlannedWorkoutsTest, TheLimitsThemselvesAreAccepted)
{
    const auto workouts = PlannedWorkouts::fromJson(
        answerOf({entry("limites", Json::array({block(86400, 0.0, 3.0), block(1, 3.0, 0.0)}))}));
    ASSERT_EQ(workouts.size(), 1u);
    EXPECT_EQ(workouts[0].workout.intervals[0].duration, 24h);
    EXPECT_EQ(workouts[0].workout.intervals[0].endFtp, 3.0);
}

// Unlike a number out of range, a wrong type says the answer is not in the agreed form, so no
// workout is returned from it. A missing id is treated the same way as an id that is not text.
TEST(PlannedWorkoutsTest, MembersOfTheWrongTypeFailTheDecoding)
{
    for (const char* body : {
             R"({"workouts": {}})",
             R"({"workouts": [3]})",
             R"({"workouts": [{"blocks": [{"durationSec": 60}]}]})",
             R"({"workouts": [{"id": 5, "blocks": [{"durationSec": 60}]}]})",
             R"({"workouts": [{"id": "a", "blocks": {"durationSec": 60}}]})",
             R"({"workouts": [{"id": "a", "blocks": ["60"]}]})",
             R"({"workouts": [{"id": "a", "blocks": [{"durationSec": "60"}]}]})",
             R"({"workouts": [{"id": "a", "blocks": [{"durationSec": 60, "label": 1}]}]})",
             R"({"workouts": [{"id": "a", "name": 1, "blocks": [{"durationSec": 60}]}]})",
             R"({"workouts": [{"id": "a", "scheduledFor": 20240301, "blocks": [{"durationSec": 60}]}]})",
             R"({"workouts": [{"id": "a", "load": "alta", "blocks": [{"durationSec": 60}]}]})",
         }) {
        EXPECT_THROW(PlannedWorkouts::fromJson(Json::parse(body)), JsonTypeError) << body;
    }
}

TEST(PlannedWorkoutsTest, NextWorkoutsAreTodaysAndLaterEarliestFirst)
{
    // Noon UTC is still 10 March in zones from 12 hours behind UTC to 11 hours ahead, so today is
    // the same day in those zones.
    const WallTime now = at(2024, 3, 10, 12);
    // Each workout gets one valid step, because without one fromJson would drop it before its date
    // mattered.
    const auto planned = [](std::initializer_list<std::pair<const char*, std::optional<const char*>>> list) {
        Json answer = answerOf({});
        for (const auto& [id, when] : list)
            answer["workouts"].push_back(entry(id, Json::array({block(60, 0.5)}), when));
        return PlannedWorkouts::fromJson(answer);
    };
    const auto three = planned(
        {{"hoy", "2024-03-10T18:00:00Z"}, {"manana", "2024-03-11T06:00:00Z"}, {"ayer", "2024-03-09T23:59:00Z"}});
    EXPECT_EQ(idsOf(upcomingWorkouts(three, now)), (QStringList{"hoy", "manana"}));

    // At most two are returned. "a" and "b" are hours past at noon but still count, as they are
    // today's, and they come out by time, not in the order of the answer. "c", "d" and the undated
    // one would qualify too, but come after them.
    const auto four = planned({{"d", "2024-03-14T06:00:00Z"},
                               {"b", "2024-03-10T06:00:00Z"},
                               {"sin-fecha", std::nullopt},
                               {"c", "2024-03-12T06:00:00Z"},
                               {"a", "2024-03-10T05:00:00Z"}});
    EXPECT_EQ(idsOf(upcomingWorkouts(four, now)), (QStringList{"a", "b"}));
    EXPECT_TRUE(upcomingWorkouts({}, now).empty());
    // fromJson keeps the order of the answer, so index 2 is "ayer" and index 0 is "hoy".
    EXPECT_FALSE(three[2].isUpcoming(now));
    EXPECT_TRUE(three[0].isUpcoming(now));
}

// The planned day is the date the service wrote: a time in UTC keeps its UTC date, a local time its local date,
// and today is the local date of now.
TEST(PlannedWorkoutsTest, PlannedDaysInUtcAndLocalTime)
{
    // now is given in UTC, and next says whether the plan's day is today or later in the zone. In
    // the fifth case now is 00:30 on 1 March in São Paulo, so a plan for 23:30 on 29 February is
    // one hour old and still yesterday's.
    const struct Case {
        const char* zone;
        WallTime now;
        const char* scheduledFor;
        bool next;
    } cases[] = {
        // 01:00 on 1 March in São Paulo: a plan for 1 March written in UTC (21:00 the day before there) is today's.
        {"America/Sao_Paulo", at(2024, 3, 1, 4), "2024-03-01T00:00:00Z", true},
        // 05:00 on 1 March in Tokyo, planned for 29 February in UTC: yesterday's plan.
        {"Asia/Tokyo", at(2024, 2, 29, 20), "2024-02-29T20:00:00Z", false},
        {"Asia/Tokyo", at(2024, 2, 29, 20), "2024-03-01T00:00:00Z", true},
        // Without a zone the text is local time: 23:30 on 29 February in São Paulo is that day.
        {"America/Sao_Paulo", at(2024, 3, 1, 1), "2024-02-29T23:30:00", true},
        {"America/Sao_Paulo", at(2024, 3, 1, 3, 30), "2024-02-29T23:30:00", false},
        // 00:30 on 1 April in Madrid (summer time): a plan for 31 March at 23:00 UTC was yesterday's.
        {"Europe/Madrid", at(2024, 3, 31, 22, 30), "2024-03-31T23:00:00Z", false},
        {"Europe/Madrid", at(2024, 3, 31, 22, 30), "2024-04-01T07:00:00+02:00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.scheduledFor);
        // The zone must be set before fromJson, which reads a text without a zone as local time,
        // and must last until the checks, which take today's date from it. It ends with each pass
        // of the loop.
        test::ZoneOverride zone(c.zone);
        const auto planned
            = PlannedWorkouts::fromJson(answerOf({entry("w", Json::array({block(60, 0.5)}), c.scheduledFor)}));
        ASSERT_EQ(planned.size(), 1u);
        // The list and the single check must agree on the same workout.
        EXPECT_EQ(upcomingWorkouts(planned, c.now).size(), c.next ? 1u : 0u);
        EXPECT_EQ(planned[0].isUpcoming(c.now), c.next);
    }
}

class PlannedWorkoutsFetchTest : public test::SignedInFixture {
protected:
    // The temporary PlannedWorkouts lives until the end of the full expression, so it is still
    // there while run waits for the result.
    std::vector<PlannedWorkout> fetch() { return run(PlannedWorkouts(signedInClient()).fetch()).value(); }
};

TEST_F(PlannedWorkoutsFetchTest, SignedOutGivesNothingWithoutARequest)
{
    EXPECT_TRUE(fetch().empty());
    EXPECT_EQ(standin.countOf("GET", kWorkouts), 0);
}

TEST_F(PlannedWorkoutsFetchTest, FetchesTheAccountsPlannedWorkouts)
{
    signIn();
    const Json planned = answerOf({entry("w1", Json::array({block(600, 0.9)}), "2024-03-01T06:00:00Z")});
    standin.setPlannedWorkouts(QStringLiteral("ana@example.com"), planned["workouts"]);
    const auto workouts = fetch();
    ASSERT_EQ(workouts.size(), 1u);
    EXPECT_EQ(workouts[0].id, QStringLiteral("w1"));
    EXPECT_EQ(workouts[0].workout.intervals.size(), 1u);
}

// A failed request or a body that is not JSON gives an empty list, so the caller sees no error. An
// answer that is JSON but has an entry of the wrong type is passed on as a JsonTypeError.
TEST_F(PlannedWorkoutsFetchTest, RequestFailuresGiveNothingAndMalformedAnswersFail)
{
    signIn();
    const standin::Fault faults[] = {
        {.status = 503},
        {.drop = true, .times = standin::Fault::kEvery},
        {.body = QByteArray("no es json")},
    };
    for (const standin::Fault& fault : faults) {
        standin.addFault("GET", kWorkouts, fault);
        EXPECT_TRUE(fetch().empty());
        // The dropped connection is set for every request, so without this it would also hit the
        // cases after it.
        standin.clearFaults();
    }
    standin.addFault("GET", kWorkouts, standin::Fault{.body = QByteArray(R"({"workouts": [{"blocks": []}, 1]})")});
    // Calls run directly because fetch() takes the value at once, and here the failure itself is
    // wanted.
    auto result = run(PlannedWorkouts(signedInClient()).fetch());
    EXPECT_TRUE(test::thrown<JsonTypeError>(result));
}

} // namespace
