/*
 * Converts a recorded session into the bytes of a FIT activity file. Identification, sport and
 * workout messages come first, then one record per sample, one lap message per lap, and finally a
 * session and an activity message that sum up the ride. Readings are brought to the integer units
 * of their fields by small helpers that carry a missing value through as missing, so it is not
 * mistaken for zero. The order of the writes is the order of the messages in the file.
 */
#include "export/fit/fit_activity_encoder.h"

#include "core/local_time.h"
#include "core/numbers.h"
#include "domain/activity_title.h"
#include "domain/recorded_session.h"
#include "export/fit/fit_encoder.h"
#include "export/fit/fit_lap.h"
#include "export/fit/fit_profile.h"

#include <cmath>

namespace kestrovel {

namespace {

// These codes are stored in the file and read by other programs, so they follow the FIT profile
// and must not be renumbered.
constexpr int kFileTypeActivity = 4;
constexpr int kSportCycling = 2;
constexpr int kSubSportVirtualActivity = 58;
constexpr int kEventLap = 9;
constexpr int kEventSession = 8;
constexpr int kEventActivity = 26;
constexpr int kEventTypeStop = 1;
constexpr int kActivityManual = 0;
// One km/h is 1,000,000 mm in 3600 s; 36 km/h becomes 10000 mm/s.
constexpr double kKmhToMillimetresPerSecond = 277.77777777777777;

using Value = std::optional<std::int64_t>;

// Fixes the base type at compile time, leaving the field number and the value to the caller. The
// number only has meaning within its message: field 7 is power in a record but a time span in a
// lap.
template <FitBaseType Type>
FitField typed(int number, Value value)
{
    return FitField{.fieldNumber = number, .type = Type, .value = value};
}

// Pointers to the instantiations serve as short names, so each field in the message lists below
// shows its stored type.
constexpr auto enumField = &typed<FitBaseType::Enumerated>;
constexpr auto uint8 = &typed<FitBaseType::Uint8>;
constexpr auto uint16 = &typed<FitBaseType::Uint16>;
constexpr auto uint32 = &typed<FitBaseType::Uint32>;
constexpr auto uint32z = &typed<FitBaseType::Uint32z>;

// Widens a reading without losing the difference between absent and zero: a cadence of 0 rpm stays
// a real 0.
Value fromInt(std::optional<int> value)
{
    return value ? Value(*value) : std::nullopt;
}

// round((value + offset) × scale). A non-finite result never reaches the integer conversion: the field is then
// written as its invalid value.
Value scaled(std::optional<double> value, double scale, double offset = 0.0)
{
    if (!value)
        return std::nullopt;
    // The offset is added before scaling and is therefore in the unit of the input. An altitude of
    // 120 m with offset 500 and scale 5 gives 3100, and -500 m gives 0.
    const double x = (*value + offset) * scale;
    if (!std::isfinite(x))
        return std::nullopt;
    return roundToInt64(x);
}

std::int64_t millis(Micros span)
{
    // The cast truncates, so a remainder below one millisecond is dropped.
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

} // namespace

QByteArray FitActivityEncoder::encode(const RecordedSession& session) const
{
    const auto& samples = session.samples;
    // The ride ends at its last sample when there is one; the session's own end time is used only
    // without samples. This moment stamps both the session and the activity message.
    const WallTime end = samples.empty() ? session.endedAt() : samples.back().timestamp;
    // The title is built once and copied under another field number for each message that carries
    // it, so the sport, workout and session messages show the same name.
    const FitField title = FitField::text(0, activityName(session.workoutName));
    const auto titleAs = [&title](int number) {
        FitField f = title;
        f.fieldNumber = number;
        return f;
    };

    FitEncoder file;
    // FIT expects the file id message first, as readers learn from it what kind of file follows.
    file.writeMessage(fit::FileId, {
                                       enumField(0, kFileTypeActivity),
                                       uint16(1, manufacturer),
                                       uint16(2, product),
                                       uint32z(3, serialNumber),
                                       uint32(4, fitTimestamp(session.startedAt)),
                                       FitField::text(8, QStringLiteral("Kestrovel")),
                                   });
    file.writeMessage(fit::Sport, {
                                      enumField(0, kSportCycling),
                                      enumField(1, kSubSportVirtualActivity),
                                      titleAs(3),
                                  });
    file.writeMessage(fit::Workout, {
                                        enumField(4, kSportCycling),
                                        uint16(6, 0),
                                        enumField(11, kSubSportVirtualActivity),
                                        titleAs(8),
                                    });

    // Samples are written in the order they were recorded, without sorting. Distance goes out in
    // centimetres, so 1234.56 m is stored as 123456.
    for (const RecordedSample& s : samples) {
        // Every record has the same fields, absent readings included, so all of them share one definition.
        file.writeMessage(fit::Record, {
                                           uint32(253, fitTimestamp(s.timestamp)),
                                           uint32(5, scaled(s.distanceMeters, 100.0)),
                                           uint16(6, scaled(s.speedKmh, kKmhToMillimetresPerSecond)),
                                           uint16(7, fromInt(s.power)),
                                           uint8(3, fromInt(s.heartRate)),
                                           uint8(4, fromInt(s.cadence)),
                                           uint16(2, scaled(s.altitudeMeters, 5.0, 500.0)),
                                       });
    }

    // The laps are worked out before the session message is written, because that message states
    // how many there are.
    const std::vector<FitLap> laps = fitLaps(session);
    for (size_t i = 0; i < laps.size(); ++i) {
        const FitLap& lap = laps[i];
        // The index counts from 0 and matches the first lap index of 0 given in the session. Wall
        // span and moving time are separate fields, so a pause within a lap shows as the
        // difference between them.
        file.writeMessage(fit::Lap, {
                                        uint16(254, std::int64_t(i)),
                                        uint32(253, fitTimestamp(lap.end)),
                                        uint32(2, fitTimestamp(lap.start)),
                                        uint32(7, millis(lap.wallSpan)),
                                        uint32(8, millis(lap.movingTime)),
                                        uint32(9, scaled(lap.distanceMeters, 100.0)),
                                        enumField(0, kEventLap),
                                        enumField(1, kEventTypeStop),
                                        uint16(11, lap.kilojoules),
                                        uint8(15, fromInt(lap.avgHeartRate)),
                                        uint8(16, fromInt(lap.maxHeartRate)),
                                        uint8(17, fromInt(lap.avgCadence)),
                                        uint16(19, fromInt(lap.avgPower)),
                                        uint16(20, fromInt(lap.maxPower)),
                                        enumField(25, kSportCycling),
                                        enumField(39, kSubSportVirtualActivity),
                                    });
    }

    // The session uses its duration for both of its time fields.
    const std::int64_t sessionMillis = millis(session.duration);
    // Whole seconds serve only as the divisor of the average speed. A ride shorter than one second
    // gives 0 here, and the speed is then left absent instead of dividing by zero. For 30000 m in
    // 3600 s the field holds 8333 mm/s.
    const std::int64_t wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(session.duration).count();
    const double distance = session.distanceMeters();
    const int kilojoules = session.kilojoules();
    // Kept optional so that a session without a score writes an absent field. A score of 85 is
    // stored as 850, in tenths.
    const std::optional<int> tss = session.tss();
    const double ascent = session.totalAscentMeters();
    // Lap and session messages number their fields differently: average heart rate is 15 in a lap
    // and 16 here, so lists cannot be copied between them. Work is written twice, in kilojoules
    // and in joules, and is widened to 64 bits before the multiplication. An ascent of zero is
    // left absent rather than stored as 0.
    file.writeMessage(fit::Session,
                      {
                          uint16(254, 0),
                          uint32(253, fitTimestamp(end)),
                          uint32(2, fitTimestamp(session.startedAt)),
                          uint32(7, sessionMillis),
                          uint32(8, sessionMillis),
                          uint32(9, scaled(distance, 100.0)),
                          enumField(0, kEventSession),
                          enumField(1, kEventTypeStop),
                          enumField(5, kSportCycling),
                          enumField(6, kSubSportVirtualActivity),
                          titleAs(110),
                          uint16(11, kilojoules),
                          uint16(14, wholeSeconds > 0 ? scaled(distance / double(wholeSeconds), 1000.0) : std::nullopt),
                          uint8(16, fromInt(session.avgHeartRate())),
                          uint8(17, fromInt(session.maxHeartRate())),
                          uint8(18, fromInt(session.avgCadence())),
                          uint16(20, fromInt(session.avgPower())),
                          uint16(21, fromInt(session.maxPower())),
                          uint16(25, 0),
                          uint16(26, std::int64_t(laps.size())),
                          uint16(34, fromInt(session.normalizedPower())),
                          uint16(35, tss ? Value(std::int64_t(*tss) * 10) : std::nullopt),
                          uint16(36, scaled(session.intensityFactor(), 1000.0)),
                          uint32(48, std::int64_t(kilojoules) * 1000),
                          uint16(22, ascent > 0.0 ? scaled(ascent, 1.0) : std::nullopt),
                      });

    // The wall-clock time at the end where the ride happened, for readers that show local times.
    const std::int64_t localOffset = toLocalDateTime(end).offsetFromUtc();
    // The session count of 1 matches the single session message above. The local time is the UTC
    // timestamp plus the zone's offset in seconds, taken at the end of the ride so that daylight
    // saving at that moment counts; two hours ahead of UTC adds 7200.
    file.writeMessage(fit::Activity, {
                                         uint32(253, fitTimestamp(end)),
                                         uint32(0, sessionMillis),
                                         uint16(1, 1),
                                         enumField(2, kActivityManual),
                                         enumField(3, kEventActivity),
                                         enumField(4, kEventTypeStop),
                                         uint32(5, fitTimestamp(end) + localOffset),
                                     });

    return file.finish();
}

} // namespace kestrovel
