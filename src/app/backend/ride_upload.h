#pragma once

#include "core/json.h"

#include <QByteArray>

#include <exception>

namespace kestrovel {

struct RecordedSession;

// What became of one ride's upload.
enum class RideUploadOutcome {
    Accepted, // the service has the ride
    Refused,  // the service refused this ride (or answered what cannot be read); others may still go
    Failed,   // no answer, the service failing (5xx), a refused token (401) or no account: stop for now
};

// The ride object sent to "/api/sessions": id, startedAt, durationSeconds (whole seconds, cut), workoutName,
// ftpWatts, avgPower, maxPower, normalizedPower, avgCadence, avgHeartRate, maxHeartRate, distanceMeters,
// totalAscentM, kilojoules, tss and fitBase64 (standard Base64 with padding), in this order. An optional figure
// that the ride does not have is left out, never sent as null.
Json rideUploadBody(const RecordedSession& ride, const QByteArray& fit);

// The outcome of a failed upload request: a refusal of this one ride is a 4xx other than 401, 408 and 429, or a
// 2xx answer that cannot be read; everything else (no answer, 5xx, 401, throttling) is a failure of the service.
RideUploadOutcome uploadOutcomeOf(const std::exception_ptr& failure);

} // namespace kestrovel
