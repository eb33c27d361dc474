/*
 * Encodes rides with FitActivityEncoder, writes them to temporary files and has the FIT SDK decode
 * them, so the encoder is judged by a reader other than the tests' own. decodeWithFitSdk takes the
 * list of paths and gives back a JSON array in the same order, with each file's verdicts and its
 * decoded messages; the tests index that array by position. Expected values come from the same
 * RecordedSession that was encoded, compared within the step size of the field where a value is
 * rounded.
 */
#include "core/iso_time.h"
#include "domain/recorded_session.h"
#include "export/fit/fit_activity_encoder.h"
#include "export/fit/fit_encoder.h"
#include "fit_sdk_decoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace kestrovel;
using kestrovel::test::decodeWithFitSdk;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The extra 250 ms gives every timestamp a fraction, so the tests show that time fields are cut to
// whole seconds while elapsed times, being differences, are unaffected.
const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 8h + 250ms;

// Returning destroys the QFile, which flushes and closes it, so the bytes are on disk before the
// decoder opens the path. The file lives only as long as `dir`.
QString writeTo(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Floors as the date fields are expected to: 08:00:00.250 becomes 08:00:00.
std::string isoSeconds(WallTime t)
{
    return toIso8601Utc(std::chrono::floor<std::chrono::seconds>(t)).toStdString();
}

// A message type that does not occur has no key at all, and indexing a const json object with a
// missing key is undefined, so the key is checked first.
size_t countOf(const json& messages, const char* key)
{
    return messages.contains(key) ? messages[key].size() : 0;
}

// Twenty minutes of a workout: steps 0 to 3, then back to step 1; every reading present and varying.
RecordedSession workoutRide()
{
    RecordedSession ride{.id = QStringLiteral("w"),
                         .startedAt = kStart,
                         .duration = 1200s,
                         .workoutName = QStringLiteral("Sweet Spot 2x10"),
                         .ftpWatts = 250};
    for (int i = 0; i < 1200; ++i) {
        // Five runs of samples, starting at 0, 300, 600, 900 and 1000, give five laps even though
        // there are only four different steps.
        const int step = i < 300 ? 0 : i < 600 ? 1 : i < 900 ? 2 : i < 1000 ? 3 : 1;
        // Distance grows by a steady 8.1 m per second while the speed readings swing between 25
        // and 34.8 km/h, so an average speed taken from distance can be told apart from a mean of
        // the readings.
        ride.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                              .timestamp = kStart + std::chrono::seconds{i + 1},
                                              .power = 150 + (i * 7) % 160,
                                              .cadence = 80 + i % 20,
                                              .heartRate = 110 + i / 20,
                                              .speedKmh = 25.0 + (i % 50) * 0.2,
                                              .distanceMeters = 8.1 * (i + 1),
                                              .intervalIndex = step,
                                              .targetWatts = 200});
    }
    return ride;
}

// Ten minutes of a route with altitudes; no steps.
RecordedSession routeRide()
{
    RecordedSession ride{.id = QStringLiteral("r"),
                         .startedAt = kStart,
                         .duration = 600s,
                         .workoutName = QStringLiteral("Circuito de pruebas")};
    // Speed and distance agree here: 32.4 km/h is 9 m/s. The sine carries the altitude up and down
    // between 80 and 120 m, so there are climbs to add up.
    for (int i = 0; i < 600; ++i) {
        ride.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                              .timestamp = kStart + std::chrono::seconds{i + 1},
                                              .power = 210,
                                              .speedKmh = 32.4,
                                              .distanceMeters = 9.0 * (i + 1),
                                              .altitudeMeters = 100.0 + 20.0 * std::sin(i / 60.0)});
    }
    return ride;
}

TEST(FitSdkDecodeTest, TheFitSdkReadsEveryFileTheEncoderWrites)
{
    // Must stay alive until the files are decoded, because its destructor removes them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const RecordedSession workout = workoutRide();
    const RecordedSession route = routeRide();
    const RecordedSession empty{.id = QStringLiteral("e"), .startedAt = kStart, .duration = 42s};
    // "Kestrovel - " takes 12 bytes and the letters 82, together 94, so the two bytes of the "ñ"
    // would be the 95th and 96th.
    RecordedSession broken{.id = QStringLiteral("b"),
                           .startedAt = kStart,
                           .duration = 2s,
                           .workoutName = QString(82, QLatin1Char('a')) + QStringLiteral("ñandú")};
    broken.samples = {
        RecordedSample{.elapsed = 1s, .timestamp = kStart + 1s, .power = 100, .speedKmh = 20.0, .distanceMeters = 5.0},
        RecordedSample{.elapsed = 2s,
                       .timestamp = kStart + 2s,
                       .speedKmh = std::numeric_limits<double>::quiet_NaN(),
                       .distanceMeters = std::numeric_limits<double>::infinity()},
    };
    const FitActivityEncoder encoder;
    // The order fixes the indexes used below: 0 nothing, 1 workout, 2 route, 3 empty, 4 broken.
    // The first file has no messages at all and must still pass as a FIT file.
    const QStringList files = {
        writeTo(dir, QStringLiteral("nothing.fit"), FitEncoder{}.finish()),
        writeTo(dir, QStringLiteral("workout.fit"), encoder.encode(workout)),
        writeTo(dir, QStringLiteral("route.fit"), encoder.encode(route)),
        writeTo(dir, QStringLiteral("empty.fit"), encoder.encode(empty)),
        writeTo(dir, QStringLiteral("broken.fit"), encoder.encode(broken)),
    };

    const json results = decodeWithFitSdk(files);
    // The checks below index `results` by position, so a wrong count has to stop the test here.
    ASSERT_EQ(results.size(), size_t(files.size()));
    for (const auto& r : results) {
        SCOPED_TRACE(r["file"].get<std::string>());
        EXPECT_TRUE(r["isFIT"].get<bool>());
        EXPECT_TRUE(r["integrity"].get<bool>());
        EXPECT_EQ(r["errors"], json::array());
    }

    // A ride without samples still has one lap and one each of the other messages; only the
    // encoder that was given nothing has none.
    const struct Counts {
        const char* name;
        size_t records;
        size_t laps;
        size_t others; // file id, sport, workout, session, activity: each once or not at all
    } counts[] = {
        {"nothing", 0, 0, 0}, {"workout", 1200, 5, 1}, {"route", 600, 1, 1}, {"empty", 0, 1, 1}, {"broken", 2, 1, 1},
    };
    for (size_t i = 0; i < std::size(counts); ++i) {
        const json& m = results[i]["messages"];
        SCOPED_TRACE(counts[i].name);
        EXPECT_EQ(countOf(m, "recordMesgs"), counts[i].records);
        EXPECT_EQ(countOf(m, "lapMesgs"), counts[i].laps);
        for (const char* key : {"fileIdMesgs", "sportMesgs", "workoutMesgs", "sessionMesgs", "activityMesgs"})
            EXPECT_EQ(countOf(m, key), counts[i].others) << key;
    }

    // The workout: identity, records, laps, session and activity with their scales undone by the SDK.
    const json& w = results[1]["messages"];
    const json& id = w["fileIdMesgs"][0];
    EXPECT_EQ(id["type"], "activity");
    EXPECT_EQ(id["manufacturer"], "development");
    EXPECT_EQ(id["productName"], "Kestrovel");
    EXPECT_EQ(id["timeCreated"], isoSeconds(kStart));
    EXPECT_EQ(w["sportMesgs"][0]["sport"], "cycling");
    EXPECT_EQ(w["sportMesgs"][0]["subSport"], "virtualActivity");
    EXPECT_EQ(w["sportMesgs"][0]["name"], "Kestrovel - Sweet Spot 2x10");
    EXPECT_EQ(w["workoutMesgs"][0]["wktName"], "Kestrovel - Sweet Spot 2x10");

    // The ride's first sample, the last one of step 0, one from the middle of step 2 and the
    // ride's last.
    for (const size_t k : {size_t(0), size_t(299), size_t(777), size_t(1199)}) {
        SCOPED_TRACE(k);
        const RecordedSample& s = workout.samples[k];
        const json& record = w["recordMesgs"][k];
        EXPECT_EQ(record["timestamp"], isoSeconds(s.timestamp));
        // The tolerances are half a centimetre and half a millimetre per second, the most that
        // rounding to the field's step can lose. For sample 0, 25 / 3.6 = 6.9444 is read back as
        // 6.944.
        EXPECT_NEAR(record["distance"].get<double>(), *s.distanceMeters, 0.005);
        EXPECT_NEAR(record["speed"].get<double>(), *s.speedKmh / 3.6, 0.0005);
        EXPECT_EQ(record["power"], *s.power);
        EXPECT_EQ(record["heartRate"], *s.heartRate);
        EXPECT_EQ(record["cadence"], *s.cadence);
        // The workout has no altitudes, so the field must be absent, not 0.
        EXPECT_FALSE(record.contains("altitude"));
    }

    const json& laps = w["lapMesgs"];
    // Index of the first sample of each lap, matching the step changes in workoutRide.
    const int lapStarts[] = {0, 300, 600, 900, 1000};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const json& lap = laps[i];
        EXPECT_EQ(lap["messageIndex"], i);
        // Lap 0 starts at the ride's start, one second before sample 0, and every other lap at its
        // own first sample. The spans are then 301, 300, 300, 100 and 199 s, which add up to the
        // session's 1200 s.
        const WallTime start = i == 0 ? kStart : workout.samples[size_t(lapStarts[i])].timestamp;
        const WallTime end = i == 4 ? workout.samples.back().timestamp
                                    : workout.samples[size_t(lapStarts[i + 1])].timestamp;
        EXPECT_EQ(lap["startTime"], isoSeconds(start));
        EXPECT_EQ(lap["timestamp"], isoSeconds(end));
        EXPECT_DOUBLE_EQ(lap["totalElapsedTime"].get<double>(), std::chrono::duration<double>(end - start).count());
        EXPECT_EQ(lap["event"], "lap");
        EXPECT_EQ(lap["eventType"], "stop");
        EXPECT_EQ(lap["sport"], "cycling");
    }
    // Lap 2 covers step 2: samples 600..899, ending where lap 3 starts.
    EXPECT_NEAR(laps[2]["totalDistance"].get<double>(), 8.1 * 901 - 8.1 * 601, 0.01);

    const json& session = w["sessionMesgs"][0];
    EXPECT_EQ(session["numLaps"], 5);
    EXPECT_EQ(session["event"], "session");
    EXPECT_EQ(session["sportProfileName"], "Kestrovel - Sweet Spot 2x10");
    EXPECT_DOUBLE_EQ(session["totalElapsedTime"].get<double>(), 1200.0);
    EXPECT_NEAR(session["totalDistance"].get<double>(), 8.1 * 1200, 0.005);
    // Distance over moving time: 9720 m / 1200 s = 8.1 m/s. The mean of the speed readings would
    // be 29.9 km/h, or about 8.31 m/s, and would fail.
    EXPECT_NEAR(session["avgSpeed"].get<double>(), 8.1, 0.0005);
    EXPECT_EQ(session["avgPower"], *workout.avgPower());
    EXPECT_EQ(session["maxPower"], *workout.maxPower());
    EXPECT_EQ(session["normalizedPower"], *workout.normalizedPower());
    EXPECT_NEAR(session["trainingStressScore"].get<double>(), *workout.tss(), 1e-9);
    EXPECT_NEAR(session["intensityFactor"].get<double>(), *workout.intensityFactor(), 0.0005);
    // The field is in joules but is built from the ride's whole kilojoules, so it is a multiple of
    // 1000.
    EXPECT_EQ(session["totalWork"], workout.kilojoules() * 1000);
    EXPECT_FALSE(session.contains("totalAscent"));

    const json& activity = w["activityMesgs"][0];
    EXPECT_EQ(activity["numSessions"], 1);
    EXPECT_EQ(activity["type"], "manual");
    EXPECT_EQ(activity["event"], "activity");
    EXPECT_DOUBLE_EQ(activity["totalTimerTime"].get<double>(), 1200.0);
    EXPECT_EQ(activity["timestamp"], isoSeconds(workout.samples.back().timestamp));

    // The route: altitudes and the total ascent; one lap.
    const json& r = results[2]["messages"];
    // Altitude is stored in steps of 0.2 m, so rounding can shift it by up to 0.1 m.
    EXPECT_NEAR(r["recordMesgs"][90]["altitude"].get<double>(), *route.samples[90].altitudeMeters, 0.1);
    EXPECT_EQ(r["sessionMesgs"][0]["totalAscent"], std::lround(route.totalAscentMeters()));
    EXPECT_NEAR(r["recordMesgs"][0]["speed"].get<double>(), 9.0, 0.0005);
    EXPECT_EQ(r["sessionMesgs"][0]["numLaps"], 1);

    // A ride without samples ends at its start plus its moving time.
    const json& e = results[3]["messages"];
    EXPECT_EQ(e["sessionMesgs"][0]["timestamp"], isoSeconds(kStart + 42s));
    // Written as 0 and not left out, although there is no distance to divide.
    EXPECT_EQ(e["sessionMesgs"][0]["avgSpeed"], 0);
    EXPECT_EQ(e["lapMesgs"][0]["startTime"], isoSeconds(kStart));

    // Non-finite readings come out as absent fields; the long title is cut before the "ñ" that straddles byte 95.
    const json& b = results[4]["messages"];
    EXPECT_FALSE(b["recordMesgs"][1].contains("speed"));
    EXPECT_FALSE(b["recordMesgs"][1].contains("distance"));
    // The last distance is infinite, and the session does not fall back on the 5 m of the first
    // sample.
    EXPECT_FALSE(b["sessionMesgs"][0].contains("totalDistance"));
    EXPECT_EQ(b["sessionMesgs"][0]["sportProfileName"], "Kestrovel - " + std::string(82, 'a'));
}

// Values out of range must be dropped, not wrapped or clamped, and a pause must show in the laps'
// elapsed time but not in their timer time.
TEST(FitSdkDecodeTest, ReadingsTheFieldsCannotHoldDecodeAsAbsentAndLapTimersAddUpToTheSession)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // The trainer's power is signed; 65,535 W is the power field's invalid value itself, so it cannot be written.
    const struct Reading {
        // Stored in 16 unsigned bits, -6 would wrap to a plausible-looking 65530 W; 65534 is the
        // largest value that can be kept, and 0 is a real reading.
        std::optional<int> power;
        // One byte wide: 300 would wrap to 44, and 255 marks an invalid value, which leaves 254 as
        // the highest rate.
        std::optional<int> heartRate;
        std::optional<int> decodedPower; // absent: the field is left out
        std::optional<int> decodedHeartRate;
    } readings[] = {
        {-6, 300, std::nullopt, std::nullopt},    {0, 254, 0, 254},
        {65535, 255, std::nullopt, std::nullopt}, {65534, 150, 65534, 150},
        {-2, -1, std::nullopt, std::nullopt},
    };
    RecordedSession odd{.id = QStringLiteral("o"), .startedAt = kStart, .duration = 5s};
    for (size_t i = 0; i < std::size(readings); ++i) {
        odd.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                             .timestamp = kStart + std::chrono::seconds{i + 1},
                                             .power = readings[i].power,
                                             .heartRate = readings[i].heartRate});
    }

    // 28 minutes of moving time in two steps of 14; a 20 s pause inside the first.
    RecordedSession paused{.id = QStringLiteral("p"),
                           .startedAt = kStart,
                           .duration = 1680s,
                           .workoutName = QStringLiteral("Tempo"),
                           .ftpWatts = 250};
    // Sample 399 falls at 400 s of wall time and sample 400 at 421 s; later ones keep the 20 s
    // shift, so the ride ends at 1700 s on the wall clock after 1680 s of moving.
    for (int i = 0; i < 1680; ++i) {
        paused.samples.push_back(
            RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                           .timestamp = kStart + std::chrono::seconds{i + 1} + (i >= 400 ? 20s : 0s),
                           .power = 200,
                           .intervalIndex = i < 840 ? 0 : 1});
    }

    const FitActivityEncoder encoder;
    const json results = decodeWithFitSdk({
        writeTo(dir, QStringLiteral("odd.fit"), encoder.encode(odd)),
        writeTo(dir, QStringLiteral("paused.fit"), encoder.encode(paused)),
    });
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        EXPECT_TRUE(r["integrity"].get<bool>());
        EXPECT_EQ(r["errors"], json::array());
    }

    const json& records = results[0]["messages"]["recordMesgs"];
    ASSERT_EQ(records.size(), std::size(readings));
    for (size_t i = 0; i < std::size(readings); ++i) {
        SCOPED_TRACE(i);
        const Reading& r = readings[i];
        // Presence is compared first and the value read only when one is expected, so a reading
        // that should be absent fails here if it was written in any form.
        EXPECT_EQ(records[i].contains("power"), r.decodedPower.has_value());
        if (r.decodedPower) {
            EXPECT_EQ(records[i]["power"], *r.decodedPower);
        }
        EXPECT_EQ(records[i].contains("heartRate"), r.decodedHeartRate.has_value());
        if (r.decodedHeartRate) {
            EXPECT_EQ(records[i]["heartRate"], *r.decodedHeartRate);
        }
    }

    const json& m = results[1]["messages"];
    const json& laps = m["lapMesgs"];
    ASSERT_EQ(laps.size(), 2u);
    double timerSum = 0.0;
    double elapsedSum = 0.0;
    // Each lap's elapsed time is its wall span: the first runs to the first sample of step 1, pause included.
    const double wallSpans[] = {861.0, 839.0};
    for (size_t i = 0; i < laps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(laps[i]["totalElapsedTime"].get<double>(), wallSpans[i]);
        timerSum += laps[i]["totalTimerTime"].get<double>();
        elapsedSum += laps[i]["totalElapsedTime"].get<double>();
    }
    // The first lap runs to the first sample of step 1, index 840, whose moving time is 841 s; its
    // wall span is 20 s longer.
    EXPECT_DOUBLE_EQ(laps[0]["totalTimerTime"].get<double>(), 841.0);
    EXPECT_DOUBLE_EQ(m["sessionMesgs"][0]["totalTimerTime"].get<double>(), 1680.0);
    // The second lap takes the remaining 1680 - 841 = 839 s, so the lap timers make up the
    // session's with nothing lost at the border.
    EXPECT_DOUBLE_EQ(timerSum, m["sessionMesgs"][0]["totalTimerTime"].get<double>());
    // 861 + 839 s: the 1680 s of moving time plus the 20 s pause.
    EXPECT_DOUBLE_EQ(elapsedSum, 1700.0);
}

} // namespace
