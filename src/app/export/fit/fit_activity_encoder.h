#pragma once

#include <QByteArray>

#include <cstdint>

namespace kestrovel {

struct RecordedSession;

// Turns a recorded ride into a FIT activity file: file id, sport, workout, one record per recorded second, one lap
// per workout step, the session summary and the activity. Reads nothing but the session; a ride read back from
// the database has no altitudes, so its records carry none and its session no total ascent.
struct FitActivityEncoder {
    int manufacturer = 255; // the FIT value for development
    int product = 0;
    std::uint32_t serialNumber = 0;

    // Never fails on a valid session. Absent and non-finite readings, and values a field cannot hold (a negative
    // power, a heart rate of 300), are written as the field's invalid value.
    QByteArray encode(const RecordedSession& session) const;
};

} // namespace kestrovel
