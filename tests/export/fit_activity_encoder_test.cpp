/*
 * Checks the FIT activity encoder by encoding small rides built in memory, reading the bytes back
 * and comparing messages by global and field number. The builders give rides whose sums can be
 * done by hand, and each test changes only the samples or durations it is about. Expected values
 * are the raw integers stored in the file, so scaling, rounding and absent values are all part of
 * the comparison. Time runs on two clocks throughout: elapsed and duration count moving time,
 * while timestamps are wall time, and several figures depend on which one is used.
 */
#include "export/fit/fit_activity_encoder.h"

#include "domain/recorded_session.h"
#include "export/fit/fit_encoder.h"
#include "export/fit/fit_profile.h"
#include "fit_reader.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// What a field reads back as when the ride has no usable reading for it: all bits set in a field
// of that width. They are held as 64-bit numbers so that fields of different widths can sit in one
// vector of expected values.
constexpr std::uint64_t kNo8 = 0xFF;
constexpr std::uint64_t kNo16 = 0xFFFF;
constexpr std::uint64_t kNo32 = 0xFFFFFFFF;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 08:00 UTC on a whole second, so the truncation to seconds in fitTimestamp loses nothing unless a
// test adds a fraction itself.
const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 8h;

std::uint64_t fitTime(WallTime t)
{
    return std::uint64_t(fitTimestamp(t));
}

// Round trip used by the tests: encode, then decode. An invalid file is recorded as a failure but
// still returned, so the caller's own checks run too and show what was wrong with it.
FitFile encoded(const RecordedSession& session, FitActivityEncoder encoder = {})
{
    const FitFile file = readFit(encoder.encode(session));
    EXPECT_TRUE(file.valid);
    return file;
}

// Steps 0, 0, 1, 1, 1, 2, one sample a minute of wall time.
RecordedSession workoutRide()
{
    RecordedSession ride{.id = QStringLiteral("w"),
                         .startedAt = kStart,
                         .duration = 6s,
                         .workoutName = QStringLiteral("Sweet Spot"),
                         .ftpWatts = 250};
    const int steps[] = {0, 0, 1, 1, 1, 2};
    const int powers[] = {100, 200, 150, 250, 200, 300};
    const int heart[] = {120, 130, 140, 150, 160, 170};
    const int cadence[] = {80, 90, 85, 95, 90, 100};
    // Elapsed grows by a second while the timestamp grows by a minute, so after six samples the
    // ride has 6 s of moving time and 6 min of wall time. A figure taken from the wrong clock is
    // then off by a factor of 60 and cannot pass by accident.
    for (int i = 0; i < 6; ++i) {
        ride.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                              .timestamp = kStart + std::chrono::minutes{i + 1},
                                              .power = powers[i],
                                              .cadence = cadence[i],
                                              .heartRate = heart[i],
                                              .speedKmh = 30.0,
                                              .distanceMeters = 10.0 * (i + 1),
                                              .intervalIndex = steps[i]});
    }
    return ride;
}

// `count` seconds of steady riding without steps (a route ride) at `power`.
RecordedSession steadyRide(int count, int power, Micros duration, std::optional<int> ftp = 250)
{
    // Duration is passed separately from the sample count, so ten samples can stand for an hour's
    // ride. Figures based on moving time follow the duration, while energy and the end timestamp
    // follow the samples.
    RecordedSession ride{.id = QStringLiteral("s"), .startedAt = kStart, .duration = duration, .ftpWatts = ftp};
    for (int i = 0; i < count; ++i) {
        ride.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                              .timestamp = kStart + std::chrono::seconds{i + 1},
                                              .power = power,
                                              .distanceMeters = 10.0 * (i + 1)});
    }
    return ride;
}

std::vector<int> repeated(int global, int times)
{
    return std::vector<int>(size_t(times), global);
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// All records come before the laps, and the laps before the session. Equal messages are therefore
// neighbours and the seven kinds need just seven definitions; interleaving laps with records would
// repeat definitions and raise the count.
TEST(FitActivityEncoderTest, WritesTheMessagesInOrderWithOneDefinitionPerKind)
{
    const FitFile file = encoded(workoutRide());
    EXPECT_EQ(file.globals(), concat({{fit::FileId, fit::Sport, fit::Workout},
                                      repeated(fit::Record, 6),
                                      repeated(fit::Lap, 3),
                                      {fit::Session, fit::Activity}}));
    EXPECT_EQ(file.definitions, 7);
}

TEST(FitActivityEncoderTest, IdentifiesTheFileTheSportAndTheWorkout)
{
    const FitFile file = encoded(workoutRide());

    const FitMessage& id = file.first(fit::FileId);
    EXPECT_EQ(id.numbers(), (std::vector<int>{0, 1, 2, 3, 4, 8}));
    EXPECT_EQ(id.value(0), 4u);   // activity
    EXPECT_EQ(id.value(1), 255u); // development
    EXPECT_EQ(id.value(2), 0u);
    EXPECT_EQ(id.value(3), 0u);
    // Uint32z, the type whose invalid value is 0 rather than all bits set. The default serial
    // number of 0 therefore reads as absent.
    EXPECT_EQ(id.fields[3].baseType, 0x8C);
    EXPECT_EQ(id.value(4), fitTime(kStart));
    EXPECT_EQ(id.text(8), "Kestrovel");

    const FitMessage& sport = file.first(fit::Sport);
    EXPECT_EQ(sport.numbers(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(sport.value(0), 2u);  // cycling
    EXPECT_EQ(sport.value(1), 58u); // virtual activity
    EXPECT_EQ(sport.text(3), "Kestrovel - Sweet Spot");

    const FitMessage& workout = file.first(fit::Workout);
    EXPECT_EQ(workout.numbers(), (std::vector<int>{4, 6, 11, 8}));
    EXPECT_EQ(workout.value(4), 2u);
    EXPECT_EQ(workout.value(6), 0u);
    EXPECT_EQ(workout.value(11), 58u);
    EXPECT_EQ(workout.text(8), "Kestrovel - Sweet Spot");

    // The defaults checked above are 255, 0 and 0, so three different non-zero numbers show that
    // each setting reaches its own field.
    const FitFile other = encoded(workoutRide(),
                                  FitActivityEncoder{.manufacturer = 1, .product = 7, .serialNumber = 9});
    EXPECT_EQ(other.first(fit::FileId).value(1), 1u);
    EXPECT_EQ(other.first(fit::FileId).value(2), 7u);
    EXPECT_EQ(other.first(fit::FileId).value(3), 9u);
}

// Each case holds one sample and its seven raw values. Distance is stored in centimetres, speed in
// mm/s and altitude as (metres + 500) × 5. For example 36 km/h is 10 m/s, so 10000, and 100 m
// becomes 600 × 5 = 3000. Rounding comes after scaling: 8.1 m gives 2540.5 and is stored as 2541.
// The range check also applies to the scaled number, so 236 km/h, about 65556 mm/s, is absent
// although 236 itself would fit.
TEST(FitActivityEncoderTest, RecordsScaleEachReading)
{
    const struct Case {
        const char* name;
        RecordedSample sample;
        std::vector<std::uint64_t> expected; // timestamp, distance, speed, power, heart rate, cadence, altitude
    } cases[] = {
        {"every reading",
         {.timestamp = kStart + 1s,
          .power = 250,
          .cadence = 90,
          .heartRate = 150,
          .speedKmh = 36.0,
          .distanceMeters = 12.345,
          .altitudeMeters = 100.0},
         {fitTime(kStart + 1s), 1235, 10000, 250, 150, 90, 3000}},
        {"lowest altitude and halves away from zero",
         {.timestamp = kStart + 2s, .speedKmh = 0.3, .distanceMeters = 0.125, .altitudeMeters = -500.0},
         {fitTime(kStart + 2s), 13, 83, kNo16, kNo8, kNo8, 0}},
        {"altitude of half a step",
         {.timestamp = kStart + 3s, .altitudeMeters = 8.1},
         {fitTime(kStart + 3s), kNo32, kNo16, kNo16, kNo8, kNo8, 2541}},
        {"nothing but the time",
         {.timestamp = kStart + 4s},
         {fitTime(kStart + 4s), kNo32, kNo16, kNo16, kNo8, kNo8, kNo16}},
        {"non-finite readings are written as absent",
         {.timestamp = kStart + 5s, .speedKmh = kNaN, .distanceMeters = kInf, .altitudeMeters = -kInf},
         {fitTime(kStart + 5s), kNo32, kNo16, kNo16, kNo8, kNo8, kNo16}},
        {"more than the field holds: absent, not wrapped",
         {.timestamp = kStart + 6s, .power = 70000, .cadence = 255, .heartRate = 300, .speedKmh = 236.0},
         {fitTime(kStart + 6s), kNo32, kNo16, kNo16, kNo8, kNo8, kNo16}},
        {"below the field's range: absent, not wrapped",
         {.timestamp = kStart + 7s, .power = -6, .cadence = -1, .heartRate = -2, .distanceMeters = -0.5},
         {fitTime(kStart + 7s), kNo32, kNo16, kNo16, kNo8, kNo8, kNo16}},
        {"the largest values the fields hold",
         {.timestamp = kStart + 8s, .power = 65534, .cadence = 254, .heartRate = 254, .altitudeMeters = 12606.8},
         {fitTime(kStart + 8s), kNo32, kNo16, 65534, 254, 254, 65534}},
        {"an altitude below the field's offset",
         {.timestamp = kStart + 9s, .altitudeMeters = -500.2},
         {fitTime(kStart + 9s), kNo32, kNo16, kNo16, kNo8, kNo8, kNo16}},
    };
    for (const auto& c : cases) {
        RecordedSession ride{.startedAt = kStart, .duration = 1s, .samples = {c.sample}};
        // Kept by value because the FitFile returned by encoded is a temporary that is gone at the
        // end of this statement.
        const FitMessage record = encoded(ride).first(fit::Record);
        // The full field list is expected in every case, even when only the time is known: a
        // missing reading is written as an invalid value, not left out. The order matters as well,
        // since the expected vectors are matched by position.
        ASSERT_EQ(record.numbers(), (std::vector<int>{253, 5, 6, 7, 3, 4, 2})) << c.name;
        std::vector<std::uint64_t> values;
        for (int n : record.numbers())
            values.push_back(*record.value(n));
        EXPECT_EQ(values, c.expected) << c.name;
    }
}

// Altitude is present in samples 0 and 2 only. If the field were dropped from the others, the
// layout would change with each record and every change would need a new definition, so the count
// would exceed seven. The stored values are (12 + 500) × 5 = 2560 and (14 + 500) × 5 = 2570.
TEST(FitActivityEncoderTest, RecordsWithAndWithoutAltitudeShareOneDefinition)
{
    RecordedSession ride = steadyRide(4, 200, 4s);
    ride.samples[0].altitudeMeters = 12.0;
    ride.samples[2].altitudeMeters = 14.0;
    const FitFile file = encoded(ride);
    EXPECT_EQ(file.definitions, 7);
    const auto records = file.all(fit::Record);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].value(2), 2560u);
    EXPECT_EQ(records[1].value(2), kNo16);
    EXPECT_EQ(records[2].value(2), 2570u);
}

// A lap runs from the first sample of its step to the first sample of the next, and the first lap
// starts at the ride's start. Step 1 begins with the third sample, so lap 0 ends at 3 min with 3 s
// of moving time and 30 m. The last step has a single sample, which is both its start and its end,
// hence zero time and distance but real averages.
TEST(FitActivityEncoderTest, OneLapPerStepWithItsFigures)
{
    const FitFile file = encoded(workoutRide());
    const auto laps = file.all(fit::Lap);
    ASSERT_EQ(laps.size(), 3u);
    const std::vector<int> numbers{254, 253, 2, 7, 8, 9, 0, 1, 11, 15, 16, 17, 19, 20, 25, 39};
    // Averages and maxima use only the step's own samples: lap 0 has 100 W and 200 W, so 150 and
    // 200. Field 11 agrees with average power over the wall span in kilojoules: 150 W × 180 s = 27
    // kJ for lap 0, and 200 W × 180 s = 36 kJ for lap 1.
    const std::vector<std::vector<std::uint64_t>> expected = {
        // Elapsed: the wall span; timer: the moving seconds, here one per minute of wall time.
        {0, fitTime(kStart + 3min), fitTime(kStart), 180000, 3000, 3000, 9, 1, 27, 125, 130, 85, 150, 200, 2, 58},
        {1, fitTime(kStart + 6min), fitTime(kStart + 3min), 180000, 3000, 3000, 9, 1, 36, 150, 160, 90, 200, 250, 2,
         58},
        {2, fitTime(kStart + 6min), fitTime(kStart + 6min), 0, 0, 0, 9, 1, 0, 170, 170, 100, 300, 300, 2, 58},
    };
    for (size_t i = 0; i < laps.size(); ++i) {
        ASSERT_EQ(laps[i].numbers(), numbers);
        std::vector<std::uint64_t> values;
        for (int n : numbers)
            values.push_back(*laps[i].value(n));
        EXPECT_EQ(values, expected[i]) << "lap " << i;
    }
    EXPECT_EQ(file.first(fit::Session).value(26), 3u);
}

TEST(FitActivityEncoderTest, ARouteRideIsOneLapWithTheSessionsFigures)
{
    RecordedSession ride = steadyRide(30, 200, 30s);
    // The two altitudes are ten samples apart with none between them. The climb from 5.0 to 7.4 m
    // must still be counted, so gaps in the altitude do not reset the ascent.
    ride.samples[10].altitudeMeters = 5.0;
    ride.samples[20].altitudeMeters = 7.4;
    const FitFile file = encoded(ride);
    const auto laps = file.all(fit::Lap);
    ASSERT_EQ(laps.size(), 1u);
    const FitMessage& session = file.first(fit::Session);
    EXPECT_EQ(session.value(26), 1u);
    EXPECT_EQ(laps[0].value(2), fitTime(kStart));
    EXPECT_EQ(laps[0].value(253), fitTime(kStart + 30s));
    EXPECT_EQ(laps[0].value(7), 30000u); // the wall span: no pause here
    EXPECT_EQ(laps[0].value(8), 30000u); // the moving time
    // Laps and sessions number the same figure differently from field 15 on, so the pairs map one
    // to the other. No sample has a heart rate or cadence, so those pairs compare absent values.
    for (const auto& [lapField, sessionField] :
         std::vector<std::pair<int, int>>{{9, 9}, {11, 11}, {15, 16}, {16, 17}, {17, 18}, {19, 20}, {20, 21}})
        EXPECT_EQ(laps[0].value(lapField), session.value(sessionField)) << lapField;
    EXPECT_EQ(session.value(22), 2u); // total ascent, 2.4 m rounded
}

// Distance is the last sample's reading, and the averages skip samples without one, so a single
// heart rate of 150 gives an average of 150. The end timestamp is that of the last sample, 10 s
// after the start, yet elapsed time is the full hour: it is not allowed to fall below the moving
// time.
TEST(FitActivityEncoderTest, SessionSummarisesTheRide)
{
    // 10 samples at 233 W over an hour of moving time with FTP 250: NP 233, IF 0.932, TSS 87.
    RecordedSession ride = steadyRide(10, 233, 3600s);
    ride.workoutName = QStringLiteral("Kestrovel - Umbral - 2024-05-01");
    ride.samples.back().distanceMeters = 36000.0;
    ride.samples.back().heartRate = 150;
    ride.samples.back().cadence = 88;
    const FitFile file = encoded(ride);
    const FitMessage& session = file.first(fit::Session);
    EXPECT_EQ(session.numbers(), (std::vector<int>{254, 253, 2,  7,  8,  9,  0,  1,  5,  6,  110, 11, 14,
                                                   16,  17,  18, 20, 21, 25, 26, 34, 35, 36, 48,  22}));
    // Stress and work are rounded to whole units before they are scaled. 100 × 0.932² = 86.9
    // becomes 87 and then 870, not 869; 2330 J becomes 2 kJ and then 2000 J. Intensity is scaled
    // directly and keeps its three decimals.
    const std::vector<std::pair<int, std::uint64_t>> expected = {
        {254, 0},
        {253, fitTime(kStart + 10s)},
        {2, fitTime(kStart)},
        {7, 3600000},
        {8, 3600000},
        {9, 3600000},
        {0, 8},
        {1, 1},
        {5, 2},
        {6, 58},
        {11, 2},     // kilojoules: 2330 J
        {14, 10000}, // 36 km in an hour: 10 m/s
        {16, 150},
        {17, 150},
        {18, 88},
        {20, 233},
        {21, 233},
        {25, 0},
        {26, 1},
        {34, 233},
        {35, 870},   // TSS 87 × 10
        {36, 932},   // IF 0.932 × 1000
        {48, 2000},  // 2 kJ in joules
        {22, kNo16}, // no altitudes: no ascent
    };
    for (const auto& [number, value] : expected)
        EXPECT_EQ(session.value(number), value) << "field " << number;
    // The name already starts with the application prefix and ends in a date. The prefix is not
    // added a second time and the date is dropped.
    EXPECT_EQ(session.text(110), "Kestrovel - Umbral");
}

// Power is constant, so normalised power equals it and intensity is simply power / FTP. Stress is
// 100 × intensity² × hours, which separates the cases: the first tests rounding, the second that
// half an hour counts half.
TEST(FitActivityEncoderTest, IntensityAndStressScale)
{
    const struct Case {
        int power;
        int ftp;
        Micros duration;
        std::uint64_t intensity;
        std::uint64_t stress;
    } cases[] = {
        {256, 300, 3600s, 853, 730},  // IF 0.8533 → 853; TSS 72.8 → 73
        {250, 250, 1800s, 1000, 500}, // IF 1; half an hour: TSS 50
    };
    for (const auto& c : cases) {
        const FitMessage session = encoded(steadyRide(10, c.power, c.duration, c.ftp)).first(fit::Session);
        EXPECT_EQ(session.value(36), c.intensity) << c.power;
        EXPECT_EQ(session.value(35), c.stress) << c.power;
    }
    // Without an FTP there is no intensity and no stress score.
    const FitMessage session = encoded(steadyRide(10, 250, 600s, std::nullopt)).first(fit::Session);
    EXPECT_EQ(session.value(36), kNo16);
    EXPECT_EQ(session.value(35), kNo16);
}

// With no samples to take an end from, it is the start plus the duration. The half second survives
// in the millisecond fields as 95500 but is cut from the timestamps, which hold whole seconds.
// Distance is a known 0, while power is absent because nothing was measured.
TEST(FitActivityEncoderTest, ARideWithoutSamplesStillHasALapSessionAndActivity)
{
    const RecordedSession ride{.id = QStringLiteral("e"), .startedAt = kStart, .duration = 95s + 500ms};
    const FitFile file = encoded(ride);
    EXPECT_EQ(file.globals(),
              (std::vector<int>{fit::FileId, fit::Sport, fit::Workout, fit::Lap, fit::Session, fit::Activity}));
    const FitMessage& lap = file.first(fit::Lap);
    EXPECT_EQ(lap.value(2), fitTime(kStart));
    EXPECT_EQ(lap.value(253), fitTime(kStart + 95s));
    EXPECT_EQ(lap.value(7), 95500u);
    EXPECT_EQ(lap.value(9), 0u);
    EXPECT_EQ(lap.value(19), kNo16);

    const FitMessage& session = file.first(fit::Session);
    EXPECT_EQ(session.value(253), fitTime(kStart + 95s + 500ms)); // the end is start + moving time
    EXPECT_EQ(session.value(7), 95500u);
    EXPECT_EQ(session.value(9), 0u);
    EXPECT_EQ(session.value(14), 0u); // distance 0 over 95 s
    EXPECT_EQ(session.value(20), kNo16);
    EXPECT_EQ(session.value(26), 1u);
    EXPECT_EQ(session.text(110), "Kestrovel - Rodada libre");
    EXPECT_EQ(file.first(fit::Activity).value(253), fitTime(kStart + 95s));

    // No moving time at all: no average speed rather than a division by zero.
    const RecordedSession instant{.id = QStringLiteral("i"), .startedAt = kStart};
    EXPECT_EQ(encoded(instant).first(fit::Session).value(14), kNo16);
}

// The bad readings sit in the last sample because the ride's distance is taken from there. The NaN
// then reaches the record, the lap and the session, and also the average speed derived from it,
// and each must end as the invalid value.
TEST(FitActivityEncoderTest, NonFiniteFiguresAreWrittenAsAbsent)
{
    RecordedSession ride = steadyRide(3, 200, 3s);
    ride.samples.back().distanceMeters = kNaN;
    ride.samples.back().altitudeMeters = kInf;
    const FitFile file = encoded(ride);
    const FitMessage& session = file.first(fit::Session);
    EXPECT_EQ(session.value(9), kNo32);
    EXPECT_EQ(session.value(14), kNo16);
    EXPECT_EQ(file.first(fit::Lap).value(9), kNo32);
    EXPECT_EQ(file.all(fit::Record).back().value(5), kNo32);
    EXPECT_EQ(file.all(fit::Record).back().value(2), kNo16);
}

TEST(FitActivityEncoderTest, ActivityClosesTheFile)
{
    const FitFile file = encoded(workoutRide());
    const FitMessage& activity = file.first(fit::Activity);
    EXPECT_EQ(activity.numbers(), (std::vector<int>{253, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(activity.value(253), fitTime(kStart + 6min));
    // Moving time in milliseconds, 6 s, although the timestamp above is 6 min after the start.
    EXPECT_EQ(activity.value(0), 6000u);
    EXPECT_EQ(activity.value(1), 1u);
    EXPECT_EQ(activity.value(2), 0u);  // manual
    EXPECT_EQ(activity.value(3), 26u); // activity
    EXPECT_EQ(activity.value(4), 1u);  // stop
}

// Field 5 is the end time shifted by the zone's offset from UTC: 18:00 UTC in Madrid is stored as
// 20:00 in July and as 19:00 in January. The two Madrid cases show that the offset is the one in
// force on the ride's date, not on the day the test runs.
TEST(FitActivityEncoderTest, LocalTimestampIsTheWallClockAtTheEnd)
{
    const WallTime summer = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 7 / 1}} + 18h;
    const WallTime winter = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 1 / 15}} + 18h;
    const struct Case {
        const char* zone;
        WallTime end;
        std::int64_t offset;
    } cases[] = {
        {"UTC", summer, 0},
        {"Europe/Madrid", summer, 7200}, // daylight saving
        {"Europe/Madrid", winter, 3600},
        {"America/Sao_Paulo", winter, -10800},
    };
    // TZ belongs to the whole process, so it is saved here and put back at the end for the tests
    // that follow. The checks in the loop are EXPECTs for that reason: an ASSERT would return
    // early and skip the restore.
    const QByteArray zoneBefore = qgetenv("TZ");
    for (const auto& c : cases) {
        qputenv("TZ", c.zone);
        // The C library keeps the zone it last read, so changing the variable is not enough; it
        // has to be told to read it again, here and after the restore.
        tzset();
        RecordedSession ride{
            .startedAt = c.end - 1s, .duration = 1s, .samples = {RecordedSample{.elapsed = 1s, .timestamp = c.end}}};
        const FitMessage activity = encoded(ride).first(fit::Activity);
        EXPECT_EQ(activity.value(253), fitTime(c.end)) << c.zone;
        EXPECT_EQ(activity.value(5), std::uint64_t(std::int64_t(fitTime(c.end)) + c.offset)) << c.zone;
    }
    // A null array means that TZ was not set at all, which is not the same as set but empty.
    // Writing an empty value back would leave the environment different from before.
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
    tzset();
}

} // namespace
