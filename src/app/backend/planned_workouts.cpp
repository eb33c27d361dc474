/*
 * Reads the planned workouts of the signed-in account and picks the next ones from a parsed list.
 * fetch() gets the answer, fromJson() walks its workouts, and intervalsFromJson() turns the blocks
 * of each into steps. Two kinds of failure run through the parse: a number out of bounds throws
 * MalformedWorkout, which costs only that workout, while a JsonTypeError leaves the loop and fails
 * the whole read.
 */
#include "backend/planned_workouts.h"

#include "backend/signed_in_fetch.h"
#include "core/iso_time.h"
#include "core/json_read.h"
#include "core/local_time.h"
#include "core/log.h"
#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrovel {

namespace {

// A planned workout whose numbers could command an absurd ERG target.
class MalformedWorkout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Non-finite values must stop here, because NaN would pass checkedIntensity(): both of its
// comparisons are false for NaN.
std::optional<double> finiteNumber(const ParsedJson& object, std::string_view key)
{
    const auto value = optionalNumber(object, key);
    if (value && !std::isfinite(*value))
        throw MalformedWorkout("\"" + std::string(key) + "\" is not a finite number");
    return value;
}

// Throws instead of clamping, so a workout with one bad step is dropped whole and not ridden with
// an altered target. Both ends of the range are accepted.
double checkedIntensity(double ftp, std::string_view key)
{
    if (ftp < 0.0 || ftp > PlannedWorkouts::kMaxFtp)
        throw MalformedWorkout("\"" + std::string(key) + "\" " + std::to_string(ftp) + " lies outside 0 to 3 × FTP");
    return ftp;
}

std::optional<int> finiteWholeNumber(const ParsedJson& object, std::string_view key)
{
    const auto value = finiteNumber(object, key);
    if (!value)
        return std::nullopt;
    return truncToInt(*value);
}

} // namespace

// Compares dates only, so a workout planned for earlier today still counts. One without a day
// counts here too, while upcomingWorkouts() leaves it out.
bool PlannedWorkout::isUpcoming(WallTime now) const
{
    return !scheduledDay || *scheduledDay >= toLocalDateTime(now).date();
}

std::vector<WorkoutInterval> PlannedWorkouts::intervalsFromJson(const ParsedJson& blocks)
{
    std::vector<WorkoutInterval> steps;
    for (const ParsedJson& block : blocks) {
        if (!block.is_object())
            throw JsonTypeError("a block of a planned workout is not an object");
        const std::int64_t seconds = truncToInt64(finiteNumber(block, "durationSec").value_or(0.0));
        // An absent duration counts as 0. The skip comes before the intensities are read, so a bad
        // value in such a block does not drop the workout.
        if (seconds < 1)
            continue;
        if (seconds > kMaxStepSeconds)
            throw MalformedWorkout("a step of " + std::to_string(seconds) + " s is longer than 24 h");
        const double startFtp = checkedIntensity(finiteNumber(block, "startFtp").value_or(0.0), "startFtp");
        // Without an end value the step holds its start: a startFtp of 0.75 alone gives 0.75 to
        // 0.75.
        const double endFtp = checkedIntensity(finiteNumber(block, "endFtp").value_or(startFtp), "endFtp");
        steps.push_back(WorkoutInterval{
            .duration = std::chrono::seconds{seconds},
            .startFtp = startFtp,
            .endFtp = endFtp,
            .label = optionalText(block, "label"),
        });
    }
    return steps;
}

std::vector<PlannedWorkout> PlannedWorkouts::fromJson(const ParsedJson& answer)
{
    std::vector<PlannedWorkout> planned;
    const ParsedJson* list = optionalArray(answer, "workouts");
    if (!list)
        return planned;
    for (const ParsedJson& entry : *list) {
        if (!entry.is_object())
            throw JsonTypeError("a planned workout is not an object");
        try {
            const ParsedJson* blocks = optionalArray(entry, "blocks");
            std::vector<WorkoutInterval> steps = blocks ? intervalsFromJson(*blocks) : std::vector<WorkoutInterval>{};
            // Tested before the id is required, so a workout without usable steps is passed over
            // even if its id is missing.
            if (steps.empty())
                continue;
            PlannedWorkout workout{
                .id = requireText(entry, "id"),
                .source = optionalText(entry, "source").value_or(QStringLiteral("manual")),
                .totalSeconds = finiteWholeNumber(entry, "totalSeconds"),
                .load = finiteWholeNumber(entry, "load"),
                .intensity = finiteNumber(entry, "intensity"),
            };
            if (const auto text = optionalText(entry, "scheduledFor")) {
                // An unreadable date leaves the workout unscheduled but kept. Time and day are set
                // together, and upcomingWorkouts() relies on that: it tests the day and then
                // dereferences the time.
                if (const auto scheduled = parseIso8601Detailed(*text)) {
                    workout.scheduledFor = scheduled->time;
                    workout.scheduledDay = scheduled->calendarDate();
                }
            }
            workout.workout = Workout{
                .name = optionalText(entry, "name").value_or(QStringLiteral("Entrenamiento")),
                .intervals = std::move(steps),
            };
            planned.push_back(std::move(workout));
        } catch (const MalformedWorkout& e) {
            logLine(QStringLiteral("Planned workouts: dropping a malformed planned workout: ")
                    + QString::fromUtf8(e.what()));
        }
    }
    return planned;
}

QCoro::Task<std::vector<PlannedWorkout>> PlannedWorkouts::fetch()
{
    const auto answer = co_await fetchSignedIn(m_signedIn, &BackendClient::workouts,
                                               QString::fromUtf8("Planned workouts"));
    if (!answer)
        co_return std::vector<PlannedWorkout>{};
    co_return fromJson(*answer);
}

std::vector<PlannedWorkout> upcomingWorkouts(const std::vector<PlannedWorkout>& planned, WallTime now)
{
    const QDate today = toLocalDateTime(now).date();
    std::vector<PlannedWorkout> next;
    for (const PlannedWorkout& workout : planned) {
        if (workout.scheduledDay && *workout.scheduledDay >= today)
            next.push_back(workout);
    }
    // Stable, so workouts with the same time keep the order of the list passed in.
    std::stable_sort(next.begin(), next.end(), [](const PlannedWorkout& a, const PlannedWorkout& b) {
        return *a.scheduledFor < *b.scheduledFor;
    });
    // Cut only after sorting, so the earliest two remain: days 12, 10 and 11 leave 10 and 11.
    if (next.size() > 2)
        next.resize(2);
    return next;
}

} // namespace kestrovel
